#pragma once
#include <string>
#include <vector>

#include "engine/common/EngineFunctions.h"

namespace mediaconv::engine {

// Every picture size that the parameter sets of a file's first video stream
// declare, in the order they first appear: the one of its header, then any
// that a key frame carries in-band. Only the key frames are parsed, none is
// decoded. Empty when the file cannot be read or no parser of the codec
// reports sizes.
std::vector<TPictureSize> DeclaredPictureSizes(const std::string& fileName);

}  // namespace mediaconv::engine

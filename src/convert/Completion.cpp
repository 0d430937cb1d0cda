/*
 * Picks the end-of-run sound from the user's setting and the run's counts.
 */
#include "convert/Completion.h"

namespace mediaconv::convert {

std::string CompletionSound(bool playASound, int succeededCount, int totalFiles, int skippedFiles) {
  if (!playASound) return {};
  return succeededCount < totalFiles || skippedFiles > 0 ? kFailSound : kDoneSound;
}

}  // namespace mediaconv::convert

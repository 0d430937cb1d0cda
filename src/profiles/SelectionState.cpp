/*
 * Maps each output class and each catalogue format onto its own field of the application settings
 * through member-pointer tables, so TSelectionState reads and writes the chosen format per class
 * and the preset index per format in one place. The class table is indexed by class id only after
 * FindClass accepts the id. The preset table is indexed by the format's CatalogueIndex through
 * at(). List indices are the stored preset indices limited to the format's caption list. Choice
 * gathers class, format, preset and output folder from the same settings into one value.
 */
#include "profiles/SelectionState.h"

#include <array>

namespace mediaconv::profiles {
namespace {

using app::AppSettings;

// Settings fields in catalogue order (class by class, format id order).
constexpr std::array<int32_t AppSettings::*, kFormatCount> kPresetFields = {
    &AppSettings::OutputAVIPreset,         &AppSettings::OutputMP4Preset,
    &AppSettings::OutputFLVPreset,         &AppSettings::OutputSWFPreset,
    &AppSettings::OutputMPEGPreset,        &AppSettings::OutputRMPreset,
    &AppSettings::OutputWMVPreset,         &AppSettings::OutputMOVPreset,
    &AppSettings::Output3GPPreset,         &AppSettings::OutputMKVPreset,
    &AppSettings::OutputWebMPreset,        &AppSettings::OutputiPodPreset,
    &AppSettings::OutputiPhonePreset,      &AppSettings::OutputAppleTVPreset,
    &AppSettings::OutputPSPPreset,         &AppSettings::OutputBlackBerryPreset,
    &AppSettings::OutputMobilePhonePreset, &AppSettings::OutputiPadPreset,
    &AppSettings::OutputAndroidPreset,     &AppSettings::OutputWAVPreset,         &AppSettings::OutputMP3Preset,
    &AppSettings::OutputWMAPreset,         &AppSettings::OutputOGGPreset,
    &AppSettings::OutputAACPreset,         &AppSettings::OutputM4APreset,
    &AppSettings::OutputFLACPreset,        &AppSettings::OutputMP2Preset,
    &AppSettings::OutputOpusPreset,
};

// Entry n is read for class id n, so the order here must follow the class ids that FindClass
// accepts.
constexpr std::array<uint8_t AppSettings::*, kClassCount> kFormatFields = {
    &AppSettings::OutputVideoFormat,
    &AppSettings::OutputDeviceFormat,
    &AppSettings::OutputAudioFormat,
};

}  // namespace

// at() throws std::out_of_range when CatalogueIndex is not below kFormatCount instead of reading
// past the table; the returned reference stays usable only as long as settings does.
int32_t& PresetIndexField(AppSettings& settings, const TFormatInfo& format) {
  return settings.*kPresetFields.at(format.CatalogueIndex);
}

int TSelectionState::FormatId(int classId) const {
  // A class FindClass rejects gives -1; otherwise the stored byte is widened to int, so format ids
  // 0 to 255 come back unchanged.
  if (!FindClass(classId)) return -1;
  return settings_.*kFormatFields[classId];
}

void TSelectionState::SelectFormat(int classId, uint8_t formatId) {
  // An unknown class id leaves the settings untouched without any signal to the caller.
  if (FindClass(classId)) settings_.*kFormatFields[classId] = formatId;
}

const TFormatInfo* TSelectionState::SelectedFormat(int classId) const {
  // For an unknown class the -1 from FormatId is passed on, and FindFormat decides what that
  // yields.
  return FindFormat(classId, FormatId(classId));
}

int32_t TSelectionState::PresetIndex(const TFormatInfo& format) const {
  return settings_.*kPresetFields.at(format.CatalogueIndex);
}

void TSelectionState::SetPresetIndex(const TFormatInfo& format, int32_t index) {
  PresetIndexField(settings_, format) = index;
}

int32_t TSelectionState::ListIndex(const TFormatInfo& format) const {
  const int32_t stored = PresetIndex(format);
  // The stored value is trusted only inside the caption list: with 4 captions, a stored 3 returns
  // 3, while a stored 4 or -2 returns -1.
  return stored >= 0 && stored < static_cast<int32_t>(format.Captions.size()) ? stored : -1;
}

void TSelectionState::StoreListIndex(const TFormatInfo& format, int32_t listIndex) {
  // Positions outside the caption list are stored as -1, so ListIndex never later returns a
  // position that names no caption.
  const bool inList = listIndex >= 0 && listIndex < static_cast<int32_t>(format.Captions.size());
  SetPresetIndex(format, inList ? listIndex : -1);
}

TOutputChoice TSelectionState::Choice() const {
  TOutputChoice choice;
  choice.ClassId = ClassId();
  choice.FormatId = FormatId(choice.ClassId);
  const TFormatInfo* format = FindFormat(choice.ClassId, choice.FormatId);
  // When the class or format is not found, PresetIndex is -1 while FormatId keeps whatever
  // FormatId returned.
  choice.PresetIndex = format ? PresetIndex(*format) : -1;
  choice.OutputFolder = settings_.OutputFileDir;
  return choice;
}

}  // namespace mediaconv::profiles

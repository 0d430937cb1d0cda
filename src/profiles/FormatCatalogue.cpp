/*
 * Holds the output catalogue as compile-time tables. Each format row carries its class, its id
 * within that class, its position in kAllFormats, its names, its widget and settings keys, its
 * extension, its default preset and its caption list. kClasses cuts kAllFormats into three
 * consecutive spans. Two static_asserts tie positions to ids and to app::kFormatFlags, so the
 * lookups below index arrays directly instead of searching. FindClass and FindFormat go by id with
 * bounds checks, the by-name lookups scan with a case-blind compare, and PresetInUse turns a
 * stored preset index into one that the caption list has.
 */
#include "profiles/FormatCatalogue.h"

#include <array>
#include <cctype>

#include "app/FormatFlags.h"

namespace mediaconv::profiles {
namespace {

// The preset lists as the output page shows them. Display text only: the
// preset table of the option builder decides what a preset does. Some
// captions keep a double blank or a trailing blank; they are shown as is.
constexpr std::string_view kAVICaptions[] = {
    "HD Video 720p: MPEG4 (DivX, XviD), 4500 kbps; Audio: MP3, 192 kbps",
    "HD Video 1080p: H.264/AVC, 4200 kbps; Audio: MP3, 256 kbps",
    "Video: MPEG4 (DivX, XviD), 2500 kbps, Original; Audio: MP3, 256 kbps",
    "Video: MPEG4 (DivX, XviD), 1500 kbps, Original; Audio: MP3, 192 kbps",
    "Video: MPEG4 (DivX, XviD), 768 kbps, Original; Audio: MP3, 96 kbps",
    "Video: MPEG4 (DivX, XviD), 2500 kbps, 720x540; Audio: MP3, 256 kbps",
    "Video: MPEG4 (DivX, XviD), 1500 kbps, 512x384; Audio: MP3, 192 kbps",
    "Video: MPEG4 (DivX, XviD), 768 kbps, 320x240; Audio: MP3, 96 kbps",
    "Video: H.264/AVC, 1200 kbps; Audio: MP3, 192 kbps",
    "Video: H.264/AVC, 768 kbps; Audio: MP3, 96 kbps",
    "BlackBerry 81xx - (MPEG4, 560 kbps, 320x240)",
    "BlackBerry 8xxx - (MPEG4, 420 kbps, 240x180)",
    "Archos AV500/700; 4-series (704,604,504,404) - (MPEG4, 1800 kbps, Original)",
    "Archos AV500/700; 4-series (704,604,504,404) - (MPEG4, 900 kbps, 480x272)",
    "Creative Zen Vision W - (MPEG4, 1800 kbps, 720x480)",
    "Creative Zen Vision - (MPEG4, 1200 kbps, 640x480)",
    "Creative Zen Vision M - (MPEG4, 720 kbps, 320x240)",
    "Epson P3000/P4500/P5000 - (MPEG4, 2 mbps, 720x480, 30 fps)",
    "iRiver U20(Clix) - (MPEG4, 320 kbps, 320x240, 15 fps)",
    "iRiver U10 Clix - (MPEG4, 560 kbps, 320x240, 15 fps)",
    "iAudio X5 - Optimized for hardware - (MPEG4, 600 kbps, 160x120, 15 fps)",
    "Nindendo Wii Clip",
    "SanDisk Sansa View - Hight Quality - (MPEG4, 640x480; MP3, 128kbps)",
    "SanDisk Sansa View - Normal Quality - (MPEG4, 320x240; MP3, 96kbps)",
    "Video for Google Video",
    "Video for YouTube",
    "Video for Myspace",
    "Video: DivX; Audio: MP3, 192 kbps",
    "Video: Uncompressed, Original; Audio: PCM",
};

// The MP4 row's default preset 3 picks the fourth caption here. As in every list, a caption's
// position is the preset index a run stores and uses, so inserting or reordering entries shifts
// the meaning of indexes already stored.
constexpr std::string_view kMP4Captions[] = {
    "Apple iPod - (H.264, 320x240)",
    "Apple iPod - (H.264, 640x480)",
    "Apple iPod - (MPEG4, 320x240)",
    "Apple iPhone/iTouch - (H.264,640x420)",
    "Microsoft XBox360 - Normal HD Quality 480p - (H.264, 29.97 fps, 848x480)",
    "Sony PS3 - Normal HD Quality 480p - (H.264, 29.97 fps, 848x480)",
    "Sony PS3 - Normal HD Quality 480p, Surround - (H.264, 29.97 fps, 848x480)",
    "Sony PSP - Normal - (H.264, 29.97 fps, 368x208)",
    "Sony PSP - High Resolution - (H264, 29.97 fps, 480x272)",
    "Epson P2000/P4000 - High Quality - (MPEG4, 640x480)",
    "Epson P2000/P4000 - Economy Quality - (MPEG4, 320x240)",
    "Epson P3000/P4500/P5000 - Best Quality - (MPEG4, 720x480)",
    "Mobile - Standard Quality - (MPEG4, 176x144, 15 fps)",
    "Mobile - Economy Quality - (MPEG4, 128x96, 12 fps)",
    "PC - High Quality - (MPEG4, 2500 kbps, Original Size, 25 fps)",
    "PC - Standard Quality - (MPEG4, 1200 kbps, Original Size, 25 fps)",
    "PC - Economy Quality - (MPEG4, 700 kbps, Original Size, 25 fps)",
    "SanDisk Sansa View - Hight Quality - (MPEG4, 640x480; MPEG2/4 Audio, 128kbps)",
    "SanDisk Sansa View - Normal Quality - (MPEG4, 320x240; MPEG2/4 Audio, 96kbps)",
    "H.265/HEVC - High Efficiency - (CRF 24, Original Size; AAC, 160 kbps)",
    "AV1 - High Efficiency - (CRF 32, Original Size; AAC, 160 kbps)",
    "Web - Fast Start - (H.264 High, CRF 20, Original Size; AAC, 192 kbps)",
};

// Five entries with default 1: through PresetInUse, a stored index of 5 or more, or a negative
// one, falls back to "FLV - Normal Quality".
constexpr std::string_view kFLVCaptions[] = {
    "FLV - Best Quality - (H.264, 1200 kbps, Original; MP3, 160 kbps)",
    "FLV - Normal Quality - (H.264, 920 kbps, Original size, 20 fps; MP3, 112 kbps)",
    "FLV - Optimal Quality - (H.263, 780 kbps, 352x288, 15 fps; MP3, 64 kbps)",
    "FLV - Low Quality - (H.263, 640 kbps, 320x240, 15 fps; MP3, 48 kbps)",
    "FLV - Least Quality - (H.263, 480 kbps, 176x144, 15 fps; MP3, 24 kbps)",
};

constexpr std::string_view kSWFCaptions[] = {
    "SWF - Best Quality - (H.263, Original; MP3, 160 kbps)",
    "SWF - Normal Quality - (H.263, 920 kbps, Original size, 20 fps; MP3, 112 kbps)",
    "SWF - Optimal Quality - (H.263, 780 kbps, 352x288, 15 fps; MP3, 64 kbps)",
    "SWF - Low Quality - (H.263, 640 kbps, 320x240, 15 fps; MP3, 48 kbps)",
    "SWF - Least Quality - (H.263, 480 kbps, 176x144, 15 fps; MP3, 24 kbps)",
};

// Default 5 selects the sixth of fourteen entries, the MPEG2 line at original size.
constexpr std::string_view kMPEGCaptions[] = {
    "HD Video 1080p - (MPEG2, 15000 kbps, 1920x1080, 29.97 fps)",
    "HD Video 720p - (MPEG2, 9000 kbps, 1280x720, 29.97 fps)",
    "DVD NTSC compatible - (MPEG2, 4000 kbps, 720x480, 29.97 fps)",
    "DVD PAL compatible - (MPEG2, 4000 kbps, 720x576, 25 fps)",
    "Video: MPEG1, 4000 kbps, Original size, 29.97 fps; Audio: 224 kbps",
    "Video: MPEG2, 4000 kbps, Original size, 29.97 fps; Audio: 224 kbps",
    "Creative ZEN Vision W - Best Quality - (MPEG1, 1150 kbps, 720x480, 29.97 fps)",
    "Creative ZEN Vision - Standard Quality - (MPEG1, 860 kbps, 480x360, 29.97 fps)",
    "Creative ZEN Vision M - Normal Quality - (MPEG1, 780 kbps, 320x240, 29.97 fps)",
    "Epson P3000/P4500/P5000 - (MPEG2, 2000 kbps, 720x480, 30 fps)",
    "SVCD NTSC compatible - (MPEG2, 2376 kbps, 480x480, 29.97 fps)",
    "SVCD PAL compatible - (MPEG2, 2376 kbps, 480x576, 25 fps)",
    "VCD NTSC compatible - (MPEG1, 1150 kbps, 352x240, 29.97 fps)",
    "VCD PAL compatible - (MPEG1, 1150 kbps, 352x288, 25 fps)",
};

// The double blanks in the last three captions are part of the shown text.
constexpr std::string_view kRMCaptions[] = {
    "RM - Best Quality - (1024 kbps, Original)",   "RM - Normal Quality - (750 kbps, Original)",
    "RM - Optimal Quality - (512 kbps, Original)", "RM - Low Quality  - (256 kbps, Original)",
    "RM - Least Quality  - (128 kbps, Original)",
};

// Eighteen entries, and 16 is the largest default in the catalogue: it picks the second-to-last
// entry, the standard-quality one.
constexpr std::string_view kWMVCaptions[] = {
    "HD Video 1080p: WMV 9, 9000 kbps; Audio: WMA Pro, 384kbps",
    "HD Video 720p: WMV 9, 7000 kbps; Audio: WMA Pro, 384kbps",
    "Microsoft Zune - Best Quality - (1112 kbps, 320x240, 25 fps)",
    "Microsoft Zune - Normal Quality - (568 kbps, 320x240, 25 fps)",
    "Video for Pocket PCs/PDAs",
    "Archos AV500/700; 4-series (704,604,504,404) - Highest Available Quality",
    "Archos AV500/700; 4-series (704,604,504,404) - Good Quality",
    "Archos AV500/700; 4-series (704,604,504,404) - Low Quality",
    "Creative ZEN Vision W - Highest Available Quality",
    "Creative ZEN Vision - Good Quality",
    "Creative ZEN Vision M - Normal Quality",
    "Epson Multimedia Storage Viewer P3000/P5000",
    "SanDisk Sansa View",
    "Palm Treo series",
    "HP iPaq series",
    "Windows Media Video 9 High Quality",
    "Windows Media Video 9 Standard Quality",
    "Windows Media Video 9 Low Quality",
};

// Default 7 picks the "Balanced Quality" entry, the eighth of ten.
constexpr std::string_view kMOVCaptions[] = {
    "Apple TV - Best Quality - (H.264, Original; MP2/4 (AAC), 320 kbps)",
    "Quick Time - HD Quality 480p - (H.264, 848x480; MP2/4 (AAC), 320 kbps)",
    "Quick Time - DVD Quality - (H.264, 720x576; MP2/4 (AAC), 320 kbps)",
    "Quick Time - Photo Quality - (Photo Jpeg, Original; MP3, 256 kbps)",
    "Quick Time - Optimal Quality - (H.263, 352x288; MP3, 128 kbps)",
    "Quick Time - Highest Available Quality - (MPEG4, Original; MP3, 192 kbps)",
    "Quick Time - Standard Quality - (H.263, 176x144; MP3, 128 kbps)",
    "Quick Time - Balanced Quality - (MPEG4, Original; MP3, 96 kbps)",
    "Quick Time - Economy Quality - (Sorenson Video; MP3, 96 kbps)",
    "Quick Time - Economy Quality - (Sorenson Video; IMA ADPCM)",
};

// Default 2 picks "3GPP - Mobile Standard Quality".
constexpr std::string_view k3GPCaptions[] = {
    "3GPP - Extended Mobile Support - (H.263, 240 kbps, 176x144, 12 fps; AMR)",
    "3GPP - Mobile Highest Available Quality - (MPEG4, 104 kbps, 176x144, 15 fps; AAC)",
    "3GPP - Mobile Standard Quality - (MPEG4, 64 kbps, 176x144, 12 fps; AMR)",
    "3GPP - Mobile Balanced Quality - (H.263, 140 kbps, 128x96, 10 fps; AMR)",
    "3GPP - Mobile Smallest Size with Audio - (MPEG4, 44 kbps, 128x96, 10 fps; AMR)",
};

// Default 5 picks the sixth entry, the 24 fps, 1000 kbps line. The second and fourth captions end
// in a blank.
constexpr std::string_view kiPodCaptions[] = {
    "iPod Highest Quality (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "iPod Touch High Quality (H264, 30 fps, 480x320, 2500 kbps; AAC - 160 kbps) ",
    "iPod Touch Standard Quality (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "iPod Touch Economy Quality (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps) ",
    "iPod Classic High Quality (H264, 30 fps, 320x240, 2500 kbps; AAC - 160 kbps)",
    "iPod Classic Standard Quality (H264, 24 fps, 320x240, 1000 kbps; AAC - 128 kbps)",
    "iPod Classic Economy Quality (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
    "iPod Nano High Quality (H264, 30 fps, 320x240, 2500 kbps; AAC - 160 kbps)",
    "iPod Nano Standard Quality (H264, 24 fps, 320x240, 1000 kbps; AAC - 128 kbps)",
    "iPod Nano Economy Quality (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};

// This list and the five that follow hold three or four entries each. Each has default 1, the
// standard-quality line, except the last list, whose default is 0.
constexpr std::string_view kiPhoneCaptions[] = {
    "iPhone High Quality (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "iPhone Standard Quality (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "iPhone Economy Quality (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};

constexpr std::string_view kAppleTVCaptions[] = {
    "AppleTV High Quality (H264, 24 fps, 1280x720, 5000 kbps; AAC - 160 kbps)",
    "AppleTV Standard Quality (H264, 24 fps, 720x540, 2000 kbps; AAC - 128 kbps)",
    "AppleTV Economy Quality (H264, 24 fps, 480x360, 1000 kbps; AAC - 128 kbps)",
};

constexpr std::string_view kPSPCaptions[] = {
    "PSP Highest Quality (H264, 30 fps, 480x272, 1500 kbps; AAC - 160 kbps)",
    "PSP Optimal Quality (H264, 24 fps, 368x208, 1000 kbps; AAC - 128 kbps)",
    "PSP Economy Quality (H264, 15 fps, 368x208, 500 kbps; AAC - 128 kbps)",
};

constexpr std::string_view kBlackBerryCaptions[] = {
    "BlackBerry High Quality (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "BlackBerry Standard Quality (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "BlackBerry Economy Quality (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};

constexpr std::string_view kMobilePhoneCaptions[] = {
    "Mobile MP4 High Quality (MPEG4, 15 fps, 320x240, 600 kbps; AAC - 192 kbps)",
    "Mobile MP4 Standard Quality (MPEG4, 15 fps, 176x144, 256 kbps; AAC - 128 kbps)",
    "Mobile MP4 Balanced Quality (MPEG4, 12 fps, 176x144, 146 kbps; AAC - 96 kbps)",
    "Mobile MP4 Economy Quality (MPEG4, 10 fps, 128x96, 119 kbps; AAC - 64 kbps)",
};

constexpr std::string_view kiPadCaptions[] = {
    "iPad High Quality (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "iPad Standard Quality (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "iPad Economy Quality (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};

// Default 3 picks "HiFi Quality", the fourth of five.
constexpr std::string_view kWAVCaptions[] = {
    "For Mobiles - PCM: 11025 Hz, Mono, 16 bits",
    "AM Radio Quality - PCM: 22050 Hz, Mono, 16 bits",
    "FM Radio Quality - PCM: 22050 Hz, Sterro, 24 bits",
    "HiFi Quality - PCM: 48000Hz, Stereo, 32 bits",
    "Uncompressed (CD Audio Quality)",
};

// Four entries with default 2, the 256 kbps "Normal Quality" line. A stored 4 is out of range and
// also falls back to 2.
constexpr std::string_view kMP3Captions[] = {
    "For Mobile - MP3: 44100 Hz, Stereo, 112 kbps",
    "For Media Player - MP3: 48000 Hz, Stereo, 128 kbps",
    "Normal Quality - MP3: 48000 Hz, Stereo, 256 kbps",
    "Best Quality - MP3: 48000 Hz, Stereo, 320 kbps",
};

// Default 1 picks the economy line.
constexpr std::string_view kWMACaptions[] = {
    "For Media Player Best Quality",
    "For Media Player Economy Quality",
    "For Pocket PCs/PDAs Normal Quality",
    "For PC Normal Quality",
    "WMA Losslesss Audio",
};

// Default 3 picks the 44100 Hz "CD Quality" line, and the AAC list below uses the same default for
// its own CD line.
constexpr std::string_view kOGGCaptions[] = {
    "Telephone Quality - Ogg Vorbis: Quality - 4.97; 11025 Hz, Mono",
    "AM Radio Quality - Ogg Vorbis: Quality - 4.97; 22050 Hz, Mono",
    "FM Radio Quality - Ogg Vorbis: Quality - 4.97; 22050 Hz, Stereo",
    "CD Quality - Ogg Vorbis: Quality - 4.97; 44100 Hz, Stereo",
    "HiFi Quality - Ogg Vorbis: Quality - 8.05; 48000 Hz, Stereo",
};

constexpr std::string_view kAACCaptions[] = {
    "For Mobiles - MPEG2/4 LC: 16000 Hz, Mono, 96 kbps",
    "AM Quality - MPEG2/4 LC: 22500 Hz, Mono, 112 kbps",
    "FM Quality - MPEG2/4 LC: 22500 Hz, Stereo, 224 kbps",
    "CD Quality - MPEG2/4 LC: 44100 Hz, Stereo, 256 kbps",
    "HiFi Quality - MPEG2/4 LC: 48000 Hz, Stereo, 256 kbps",
};

// Only two entries, with default 0. Any stored index other than 0 or 1 gives the 96 kbps line.
constexpr std::string_view kM4ACaptions[] = {
    "Normal Quality - MPEG2/4 LC: 44100 Hz, Stereo, 96 kbps",
    "Best Quality - MPEG2/4 LC: 48000 Hz, Stereo, 256 kbps",
};

// Nine entries whose index equals the compression level. Default 5 is the entry the caption marks
// "(Default)".
constexpr std::string_view kFLACCaptions[] = {
    "Compression Level 0", "Compression Level 1", "Compression Level 2",
    "Compression Level 3", "Compression Level 4", "Compression Level 5 (Default)",
    "Compression Level 6", "Compression Level 7", "Compression Level 8",
};

// Default 0: the mono 96 kbps line.
constexpr std::string_view kMP2Captions[] = {
    "For Mobiles - MPEG layer-2: 22050 Hz, Mono, 96 kbps",
    "AM Quality - MPEG layer-2: 22050 Hz, Mono, 112 kbps",
    "FM Quality - MPEG layer-2: 22050 Hz, Stereo, 128 kbps",
};

// Constant-quality presets: the encoder picks the bit rate for the CRF;
// sized ones limit the height and keep the picture's aspect.
constexpr std::string_view kMKVCaptions[] = {
    "Video: H.264/AVC, CRF 20, Original; Audio: AAC, 192 kbps",
    "Video: H.265/HEVC, CRF 24, Original; Audio: AAC, 160 kbps",
    "Video: AV1, CRF 32, Original; Audio: Opus, 128 kbps",
    "HD Video 1080p: H.264/AVC, CRF 20; Audio: AAC, 192 kbps",
    "HD Video 720p: H.264/AVC, CRF 21; Audio: AAC, 160 kbps",
};

// Default 0: the first VP9 entry.
constexpr std::string_view kWebMCaptions[] = {
    "Video: VP9, CRF 32, Original; Audio: Opus, 128 kbps",
    "Video: AV1, CRF 35, Original; Audio: Opus, 128 kbps",
    "HD Video 1080p: VP9, CRF 31; Audio: Opus, 128 kbps",
    "HD Video 720p: VP9, CRF 32; Audio: Opus, 128 kbps",
};

constexpr std::string_view kAndroidCaptions[] = {
    "Android Full HD 1080p (H264 High, CRF 21; AAC - 160 kbps)",
    "Android HD 720p (H264 Main, CRF 23; AAC - 128 kbps)",
    "Android Full HD 1080p (H.265/HEVC, CRF 26; AAC - 160 kbps)",
};

// Default 2 picks "Good Quality", 128 kbps.
constexpr std::string_view kOpusCaptions[] = {
    "Speech - Opus: 48000 Hz, Stereo, 64 kbps",
    "Normal Quality - Opus: 48000 Hz, Stereo, 96 kbps",
    "Good Quality - Opus: 48000 Hz, Stereo, 128 kbps",
    "High Quality - Opus: 48000 Hz, Stereo, 160 kbps",
    "Best Quality - Opus: 48000 Hz, Stereo, 256 kbps",
};


// clang-format off
constexpr std::array<TFormatInfo, kFormatCount> kAllFormats = {{
    // video
    {0, 0, 0, "AVI", "AVI", "ButtonFormatAVI", "ImageComboBoxAVIPresets", ".avi", "OutputAVIPreset", 3, kAVICaptions},
    {0, 1, 1, "MP4", "MP4", "ButtonFormatMP4", "ImageComboBoxMP4Presets", ".mp4", "OutputMP4Preset", 3, kMP4Captions},
    {0, 2, 2, "FLV", "FLV", "ButtonFormatFLV", "ImageComboBoxFLVPresets", ".flv", "OutputFLVPreset", 1, kFLVCaptions},
    {0, 3, 3, "SWF", "SWF", "ButtonFormatSWF", "ImageComboBoxSWFPresets", ".swf", "OutputSWFPreset", 1, kSWFCaptions},
    {0, 4, 4, "MPEG", "MPEG", "ButtonFormatMPEG", "ImageComboBoxMPEGPresets", ".mpg", "OutputMPEGPreset", 5, kMPEGCaptions},
    {0, 5, 5, "RM", "RM", "ButtonFormatRM", "ImageComboBoxRMPresets", ".rm", "OutputRMPreset", 1, kRMCaptions},
    {0, 6, 6, "WMV", "WMV", "ButtonFormatWMV", "ImageComboBoxWMVPresets", ".wmv", "OutputWMVPreset", 16, kWMVCaptions},
    {0, 7, 7, "MOV", "MOV", "ButtonFormatMOV", "ImageComboBoxMOVPresets", ".mov", "OutputMOVPreset", 7, kMOVCaptions},
    {0, 8, 8, "3GP", "3GP", "ButtonFormat3GP", "ImageComboBox3GPPresets", ".3gp", "Output3GPPreset", 2, k3GPCaptions},
    {0, 9, 9, "MKV", "MKV", "ButtonFormatMKV", "ImageComboBoxMKVPresets", ".mkv", "OutputMKVPreset", 0, kMKVCaptions},
    {0, 10, 10, "WebM", "WebM", "ButtonFormatWebM", "ImageComboBoxWebMPresets", ".webm", "OutputWebMPreset", 0, kWebMCaptions},
    // device
    {1, 0, 11, "iPod", "iPod", "ButtonFormatiPod", "ImageComboBoxiPodPresets", ".mp4", "OutputiPodPreset", 5, kiPodCaptions},
    {1, 1, 12, "iPhone", "iPhone", "ButtonFormatiPhone", "ImageComboBoxiPhonePresets", ".mp4", "OutputiPhonePreset", 1, kiPhoneCaptions},
    {1, 2, 13, "AppleTV", "Apple TV", "ButtonFormatAppleTV", "ImageComboBoxAppleTVPresets", ".mp4", "OutputAppleTVPreset", 1, kAppleTVCaptions},
    {1, 3, 14, "PSP", "PSP", "ButtonFormatPSP", "ImageComboBoxPSPPresets", ".mp4", "OutputPSPPreset", 1, kPSPCaptions},
    {1, 4, 15, "BlackBerry", "BlackBerry", "ButtonFormatBlackBerry", "ImageComboBoxBlackBerryPresets", ".mp4", "OutputBlackBerryPreset", 1, kBlackBerryCaptions},
    {1, 5, 16, "MobilePhone", "mobile phone", "ButtonFormatMobilePhone", "ImageComboBoxMobilePhonePresets", ".mp4", "OutputMobilePhonePreset", 1, kMobilePhoneCaptions},
    {1, 6, 17, "iPad", "iPad", "ButtonFormatiPad", "ImageComboBoxiPadPresets", ".mp4", "OutputiPadPreset", 0, kiPadCaptions},
    {1, 7, 18, "Android", "Android", "ButtonFormatAndroid", "ImageComboBoxAndroidPresets", ".mp4", "OutputAndroidPreset", 0, kAndroidCaptions},
    // audio
    {2, 0, 19, "WAV", "WAV", "ButtonFormatWAV", "ImageComboBoxWAVPresets", ".wav", "OutputWAVPreset", 3, kWAVCaptions},
    {2, 1, 20, "MP3", "MP3", "ButtonFormatMP3", "ImageComboBoxMP3Presets", ".mp3", "OutputMP3Preset", 2, kMP3Captions},
    {2, 2, 21, "WMA", "WMA", "ButtonFormatWMA", "ImageComboBoxWMAPresets", ".wma", "OutputWMAPreset", 1, kWMACaptions},
    {2, 3, 22, "OGG", "OGG", "ButtonFormatOGG", "ImageComboBoxOGGPresets", ".ogg", "OutputOGGPreset", 3, kOGGCaptions},
    {2, 4, 23, "AAC", "AAC", "ButtonFormatAAC", "ImageComboBoxAACPresets", ".aac", "OutputAACPreset", 3, kAACCaptions},
    {2, 5, 24, "M4A", "M4A", "ButtonFormatM4A", "ImageComboBoxM4APresets", ".m4a", "OutputM4APreset", 0, kM4ACaptions},
    {2, 6, 25, "FLAC", "FLAC", "ButtonFormatFLAC", "ImageComboBoxFLACPresets", ".flac", "OutputFLACPreset", 5, kFLACCaptions},
    {2, 7, 26, "MP2", "MP2", "ButtonFormatMP2", "ImageComboBoxMP2Presets", ".mp2", "OutputMP2Preset", 0, kMP2Captions},
    {2, 8, 27, "Opus", "Opus", "ButtonFormatOpus", "ImageComboBoxOpusPresets", ".opus", "OutputOpusPreset", 2, kOpusCaptions},
}};

// Each span's offset and count must match the class boundaries in kAllFormats: 0 and 11, 11 and 8,
// 19 and 9. Together they cover all 28 rows.
constexpr std::array<TClassInfo, kClassCount> kClasses = {{
    {0, "video", "ButtonToFormatVideo", "TabSheetToFormatVideo", "Video", "OutputVideoFormat", {kAllFormats.data(), 11}},
    {1, "device", "ButtonToFormatDevice", "TabSheetToFormatDevice", "Device", "OutputDeviceFormat", {kAllFormats.data() + 11, 8}},
    {2, "audio", "ButtonToFormatAudio", "TabSheetToFormatAudio", "Audio", "OutputAudioFormat", {kAllFormats.data() + 19, 9}},
}};
// clang-format on

// Ids and positions must agree: lookups index the array directly.
constexpr bool CatalogueInOrder() {
  // Each row must sit at its own CatalogueIndex. FindContainerTraits indexes its table by that
  // value, so this check backs it as well.
  for (size_t i = 0; i < kAllFormats.size(); ++i)
    if (kAllFormats[i].CatalogueIndex != static_cast<int>(i)) return false;
  // A wrong span offset or count shows up here. For example, a device span starting at 12 would
  // put the row with FormatId 1 at id 0 and fail the check.
  for (const auto& outputClass : kClasses)
    for (size_t id = 0; id < outputClass.Formats.size(); ++id)
      if (outputClass.Formats[id].ClassId != outputClass.ClassId || outputClass.Formats[id].FormatId != id)
        return false;
  return true;
}
// A table out of order becomes a compile error instead of a wrong lookup at run time.
static_assert(CatalogueInOrder());

// The window indexes its buttons and the edition's flags by one position.
constexpr bool CatalogueMatchesEditionFlags() {
  // Position i of kAllFormats must carry the same class and format id as app::kFormatFlags[i].
  for (size_t i = 0; i < kAllFormats.size(); ++i)
    if (kAllFormats[i].ClassId != app::kFormatFlags[i].formatClass || kAllFormats[i].FormatId != app::kFormatFlags[i].id)
      return false;
  // The sizes must also agree, so a flags table with extra entries fails too.
  return kAllFormats.size() == app::kFormatFlags.size();
}
static_assert(CatalogueMatchesEditionFlags());

// Compares two strings by size first, then character by character through std::tolower.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // std::tolower needs a value that fits unsigned char, so each char is cast before the call
  // rather than passed as a possibly negative value.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// Both spans view the constexpr arrays, which live for the whole program, so callers may keep the
// returned spans.
std::span<const TClassInfo> OutputClasses() { return kClasses; }

std::span<const TFormatInfo> AllFormats() { return kAllFormats; }

const TClassInfo* FindClass(int classId) {
  // Only ids 0, 1 and 2 pass, matching kClassCount.
  if (classId < 0 || classId >= kClassCount) return nullptr;
  return &kClasses[classId];
}

const TFormatInfo* FindFormat(int classId, int formatId) {
  const TClassInfo* outputClass = FindClass(classId);
  // The valid format ids are 0..10 for video, 0..7 for device and 0..8 for audio, taken from each
  // span's size.
  if (!outputClass || formatId < 0 || formatId >= static_cast<int>(outputClass->Formats.size()))
    return nullptr;
  // For example, FindFormat(1, 2) reads the device span at 2, which is kAllFormats[13].
  // FindFormat(1, 8) returns nullptr.
  return &outputClass->Formats[formatId];
}

const TFormatInfo* FindFormatByName(std::string_view name) {
  // A linear scan over the 28 rows that returns the first match. Only Name is compared, not Title,
  // so "mobilephone" finds the MobilePhone row but "mobile phone" finds nothing.
  for (const auto& format : kAllFormats)
    if (SameText(format.Name, name)) return &format;
  return nullptr;
}

const TClassInfo* FindClassByName(std::string_view name) {
  // The same scan over the three class names.
  for (const auto& outputClass : kClasses)
    if (SameText(outputClass.Name, name)) return &outputClass;
  return nullptr;
}

std::string_view OutputExtension(int classId, int formatId) {
  const TFormatInfo* format = FindFormat(classId, formatId);
  // For example, (2, 6) gives ".flac" and (3, 0) gives an empty view.
  return format ? format->Extension : std::string_view();
}

// Sums the caption counts of all rows. With the lists as shown this is 197: 122 video, 32 device
// and 43 audio.
int TotalPresetCount() {
  int count = 0;
  for (const auto& format : kAllFormats) count += static_cast<int>(format.Captions.size());
  return count;
}

int32_t PresetInUse(const TFormatInfo& format, int32_t stored) {
  // For MP3 (four captions, default 2), a stored 3 gives 3, while 4 or -1 gives 2. DefaultPreset
  // is returned without a range check, so each default must stay inside its list; every default
  // shown here does.
  return stored >= 0 && stored < static_cast<int32_t>(format.Captions.size()) ? stored : format.DefaultPreset;
}

}  // namespace mediaconv::profiles

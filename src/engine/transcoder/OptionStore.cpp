/*
 * Keeps the library options that the transcoder does not handle itself. A generic option first
 * goes through the legacy translation. It is then set on the lazily made template that takes it
 * (five codec contexts, one format context, one scaler) and recorded by name, with a bit for each
 * template that took it. Options known only as a private option of some codec, muxer or demuxer
 * are recorded with their text. The ApplyStoredOptions overloads later copy template values and
 * private texts onto real contexts, and Clear drops both the templates and the records.
 */
#include "engine/transcoder/OptionStore.h"

#include <cctype>
#include <new>

#include "engine/loader/Av.h"
#include "engine/log/FFLogger.h"
#include "engine/transcoder/OptionText.h"

namespace mediaconv::engine {

namespace {

// This order fixes the index into codecTemplates_ and kTemplateMasks, the bits of
// TStoredOption::templates, and the prefix indices in ApplyCurrentOption (video 0, audio 1,
// subtitle 3).
constexpr AVMediaType kTemplateTypes[5] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                           AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
// The option flags each codec template answers for; data and attachment take
// every option.
constexpr int kTemplateMasks[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                   AV_OPT_FLAG_SUBTITLE_PARAM, 0};

constexpr int kScalerTemplateSize = 16;

// "b" names the video bit rate ("ab" is the audio one); the current libraries
// also flag it for audio, which would give a video rate to the audio encoder.
bool IsVideoOnlyOption(const std::string& name) { return name == "b"; }

// A null class has no options; the fake-object search looks through the class without needing an
// instance.
bool ClassHasOption(const AVClass* const* avClass, const char* name) {
  return *avClass &&
         av::av_opt_find(const_cast<const AVClass**>(avClass), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

// Sets one stored option on an object when the template (or the object's
// private data) knows it and its flags hold the mask.
void CopyTemplateValue(void* target, void* optionTemplate, const std::string& name, int mask) {
  // The value goes across as text: it is read from the template and set on the target by name.
  // Example: with a video-encoding mask, an option flagged for video, audio and encoding is
  // copied, while one flagged only for decoding is not.
  const AVOption* option = av::av_opt_find(optionTemplate, name.c_str(), nullptr, 0, 0);
  if (!option || (option->flags & mask) != mask) return;
  uint8_t* text = nullptr;
  if (av::av_opt_get(optionTemplate, name.c_str(), 0, &text) >= 0 && text)
    av::av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text), 0);
  av::av_free(text);
}

// A numeric option given a word that is none of its named values: numbers
// and expressions are left to the option itself.
bool NumberRefusesWord(void* object, const AVOption& option, const std::string& value) {
  switch (option.type) {
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
    case AV_OPT_TYPE_UINT64:
    case AV_OPT_TYPE_DOUBLE:
    case AV_OPT_TYPE_FLOAT:
    case AV_OPT_TYPE_FLAGS:
      break;
    default:
      return false;
  }
  // Only values that start with a letter count as words, so 500k or -1 go to the option. A word is
  // refused unless it names a constant in the option's unit.
  if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return false;
  return !option.unit || !av::av_opt_find(object, value.c_str(), option.unit, 0, 0);
}

void SetPrivateValue(void* privateData, const TStoredOption& stored, int mask) {
  if (!privateData) return;
  const AVOption* option = av::av_opt_find(privateData, stored.name.c_str(), nullptr, 0, 0);
  if (option && (option->flags & mask) == mask)
    av::av_opt_set(privateData, stored.name.c_str(), stored.value.c_str(), 0);
}

}  // namespace

// The entry point is tested before the call, so a store destroyed while the library is not loaded
// skips the free instead of calling through null.
void TOptionStore::TCodecContextFree::operator()(AVCodecContext* context) const {
  if (av::avcodec_free_context) av::avcodec_free_context(&context);
}
void TOptionStore::TFormatContextFree::operator()(AVFormatContext* context) const {
  if (av::avformat_free_context) av::avformat_free_context(context);
}
void TOptionStore::TScalerFree::operator()(SwsContext* context) const {
  if (av::sws_freeContext) av::sws_freeContext(context);
}

TOptionStore::TOptionStore() = default;
TOptionStore::~TOptionStore() = default;

// formatTemplate_ is made last, so its presence stands for the full set. The codec templates are
// made without a codec, so they carry only the generic codec options.
void TOptionStore::EnsureTemplates() {
  if (formatTemplate_) return;
  for (int i = 0; i < 5; ++i) {
    AVCodecContext* context = av::avcodec_alloc_context3(nullptr);
    if (!context) throw std::bad_alloc();
    context->codec_type = kTemplateTypes[i];
    codecTemplates_[i].reset(context);
  }
  scalerTemplate_.reset(av::sws_getContext(kScalerTemplateSize, kScalerTemplateSize, AV_PIX_FMT_YUV420P,
                                           kScalerTemplateSize, kScalerTemplateSize, AV_PIX_FMT_YUV420P,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr));
  formatTemplate_.reset(av::avformat_alloc_context());
  if (!scalerTemplate_ || !formatTemplate_) throw std::bad_alloc();
}

AVCodecContext* TOptionStore::CodecTemplate(AVMediaType type) {
  EnsureTemplates();
  for (int i = 0; i < 5; ++i)
    if (kTemplateTypes[i] == type) return codecTemplates_[i].get();
  return nullptr;
}

AVFormatContext* TOptionStore::FormatTemplate() {
  EnsureTemplates();
  return formatTemplate_.get();
}

SwsContext* TOptionStore::ScalerTemplate() {
  EnsureTemplates();
  return scalerTemplate_.get();
}

int TOptionStore::ScalerFlags() {
  int64_t flags = SWS_BICUBIC;
  av::av_opt_get_int(ScalerTemplate(), "sws_flags", 0, &flags);
  return static_cast<int>(flags);
}

// The next use makes new templates, and clearing warned_ lets the same warnings show again.
void TOptionStore::Clear() {
  for (auto& codecTemplate : codecTemplates_) codecTemplate.reset();
  formatTemplate_.reset();
  scalerTemplate_.reset();
  stored_.clear();
  legacyState_ = TLegacyState();
  warned_.clear();
}

// insert reports a duplicate key, so each key is logged once until Clear.
void TOptionStore::WarnOnce(const std::string& key, const std::string& text) {
  if (!warned_.insert(key).second) return;
  TFFLogger::DefaultLogger().Log(this, llWarning, text);
}

// Each call scans every registered codec, then every muxer, then every demuxer, and stops at the
// first private class that has the name.
bool TOptionStore::PrivateOptionExists(const std::string& name) const {
  void* state = nullptr;
  while (const AVCodec* codec = av::av_codec_iterate(&state))
    if (ClassHasOption(&codec->priv_class, name.c_str())) return true;
  // Muxer options such as "muxrate" moved out of the format context into
  // the muxers; look there too so that they still reach an output.
  state = nullptr;
  while (const AVOutputFormat* muxer = av::av_muxer_iterate(&state))
    if (ClassHasOption(&muxer->priv_class, name.c_str())) return true;
  state = nullptr;
  while (const AVInputFormat* demuxer = av::av_demuxer_iterate(&state))
    if (ClassHasOption(&demuxer->priv_class, name.c_str())) return true;
  return false;
}

// A name the legacy translation does not know goes straight to ApplyCurrentOption. Otherwise every
// translated option is applied. The result is false when any of them is rejected, while an unknown
// one only warns, so a translation whose options are all unknown still returns true.
bool TOptionStore::ApplyGenericOption(const std::string& rawName, const std::string& value) {
  const std::string name = TrimText(rawName);
  if (name.empty()) return false;
  EnsureTemplates();

  const std::optional<TLegacyTranslation> translation = TranslateLegacyOption(name, value, legacyState_);
  if (!translation) return ApplyCurrentOption(name, value) == TSetResult::kAccepted;

  if (translation->invalidValue) {
    av::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
               name.c_str());
    return false;
  }
  for (const std::string& dropped : translation->dropped)
    WarnOnce(dropped, "Option \"" + dropped + "\" has no equivalent in the current libraries; ignored");
  bool accepted = true;
  for (const TTranslatedOption& option : translation->options) {
    const std::string oldForm = name + "=" + value;
    const std::string newForm = option.name + "=" + option.value;
    if (option.name == name) {
      // The rest of a flags value once its old flags were taken out.
      accepted = ApplyCurrentOption(option.name, option.value) == TSetResult::kAccepted && accepted;
      continue;
    }
    switch (ApplyCurrentOption(option.name, option.value)) {
      case TSetResult::kAccepted:
        WarnOnce(oldForm + "->" + newForm,
                 "Legacy option \"" + oldForm + "\" applied as \"" + newForm + "\"");
        break;
      case TSetResult::kRejected:
        accepted = false;
        break;
      case TSetResult::kUnknown:
        WarnOnce(newForm, "Option \"" + oldForm + "\" has no equivalent in the loaded libraries (\"" +
                              option.name + "\" is unknown); ignored");
        break;
    }
  }
  return accepted;
}

// A word refused by a generic number is stored at once as a private option. Otherwise the name is
// tried on the codec templates, then the format template, then the scaler, then as an
// a/v/s-prefixed name on one codec template, and last as a private option. A template match stores
// the option's own name with an empty value; a failed set returns kRejected. After each accepted
// option, a nonzero debug or fdebug raises the log to debug level.
TOptionStore::TSetResult TOptionStore::ApplyCurrentOption(const std::string& name, const std::string& value) {
  // A word that a generic number refuses may be meant for a codec's or a
  // muxer's own option of the same name ("profile=high" for libx264), which
  // the command-line tool would give it to.
  if (const AVOption* generic = av::av_opt_find(codecTemplates_[0].get(), name.c_str(), nullptr, 0, 0);
      generic && NumberRefusesWord(codecTemplates_[0].get(), *generic, value) && PrivateOptionExists(name)) {
    stored_.push_back({name, value, 0});
    return TSetResult::kAccepted;
  }
  const AVOption* matched = nullptr;
  unsigned templates = 0;
  int result = 0;
  const int codecTemplateCount = IsVideoOnlyOption(name) ? 1 : 5;
  // The mask search always runs on the video template, and the loop stops after the first failed
  // set. Example: an option flagged only for audio fails the video and subtitle masks but passes
  // the audio mask and the two empty ones, so templates holds bits 1, 2 and 4, which is 22.
  for (int i = 0; i < codecTemplateCount && result >= 0; ++i) {
    if (!av::av_opt_find(codecTemplates_[0].get(), name.c_str(), nullptr, kTemplateMasks[i], 0)) continue;
    matched = av::av_opt_find(codecTemplates_[i].get(), name.c_str(), nullptr, 0, 0);
    result = av::av_opt_set(codecTemplates_[i].get(), name.c_str(), value.c_str(), 0);
    templates |= 1u << i;
  }
  const std::pair<void*, unsigned> others[] = {{formatTemplate_.get(), kStoredOnFormat},
                                               {scalerTemplate_.get(), kStoredOnScaler}};
  // Reached only when no codec template matched; the format template wins over the scaler.
  for (const auto& [other, bit] : others) {
    if (matched) break;
    matched = av::av_opt_find(other, name.c_str(), nullptr, 0, 0);
    if (matched) {
      result = av::av_opt_set(other, name.c_str(), value.c_str(), 0);
      templates = bit;
    }
  }
  if (!matched && name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's')) {
    // Example: "ab=128k" finds "b" on the audio template and stores it as "b" with bit 1 (value
    // 2).
    const int index = name[0] == 'a' ? 1 : name[0] == 'v' ? 0 : 3;
    const std::string rest = name.substr(1);
    matched = av::av_opt_find(codecTemplates_[index].get(), rest.c_str(), nullptr, 0, 0);
    if (matched) {
      result = av::av_opt_set(codecTemplates_[index].get(), rest.c_str(), value.c_str(), 0);
      templates = 1u << index;
    }
  }
  if (matched && result < 0) {
    av::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(),
               name.c_str());
    return TSetResult::kRejected;
  }
  if (matched) {
    stored_.push_back({matched->name, std::string(), templates});
  } else {
    if (!PrivateOptionExists(name)) return TSetResult::kUnknown;
    stored_.push_back({name, value, 0});
  }

  int64_t debug = 0;
  int64_t formatDebug = 0;
  av::av_opt_get_int(codecTemplates_[0].get(), "debug", 0, &debug);
  av::av_opt_get_int(formatTemplate_.get(), "fdebug", 0, &formatDebug);
  if (debug != 0 || formatDebug != 0) TFFLogger::DefaultLogger().SetLogLevel(llDebug);
  return TSetResult::kAccepted;
}

// A template of this store copies only the options whose bits include its own. A caller's template
// has templateBit ~0u and matches every bit. Example: after "ab=128k" the record is {b, "", 2}, so
// a video context (bit 1) keeps its own rate while an audio context gets 128k from the audio
// template.
void TOptionStore::ApplyStoredOptions(AVCodecContext* context, const AVCodecContext* codecTemplate,
                                      int mask) const {
  if (!context || !codecTemplate) return;
  // A template of this store copies only what was set on it; any other
  // template is the caller's own and copies every recorded option it has.
  unsigned templateBit = ~0u;
  for (int i = 0; i < 5; ++i)
    if (codecTemplates_[i].get() == codecTemplate) templateBit = 1u << i;
  // Private options are set only when the codec has a private class.
  void* privateData = (context->codec && context->codec->priv_class) ? context->priv_data : nullptr;
  for (const TStoredOption& stored : stored_) {
    if (stored.templates == 0) {
      SetPrivateValue(privateData, stored, mask);
    } else if (av::av_opt_find(const_cast<AVCodecContext*>(codecTemplate), stored.name.c_str(), nullptr, 0,
                               0)) {
      if (stored.templates & templateBit)
        CopyTemplateValue(context, const_cast<AVCodecContext*>(codecTemplate), stored.name, mask);
    } else {
      SetPrivateValue(privateData, stored, mask);
    }
  }
}

// Nothing happens before the templates exist, or for a media type that has no template.
void TOptionStore::ApplyStoredOptions(AVCodecContext* context, int mask) const {
  if (!context || !formatTemplate_) return;
  for (int i = 0; i < 5; ++i)
    if (kTemplateTypes[i] == context->codec_type)
      return ApplyStoredOptions(context, codecTemplates_[i].get(), mask);
}

// The private class is the muxer's when there is one, else the demuxer's. Options recorded as
// private go to that private data, and an option the format template has is copied only if the
// format template took it.
void TOptionStore::ApplyStoredOptions(AVFormatContext* context, int mask) const {
  if (!context || !formatTemplate_) return;
  const AVClass* privateClass = context->oformat   ? context->oformat->priv_class
                                : context->iformat ? context->iformat->priv_class
                                                   : nullptr;
  void* privateData = privateClass ? context->priv_data : nullptr;
  for (const TStoredOption& stored : stored_) {
    if (stored.templates == 0) {
      SetPrivateValue(privateData, stored, mask);
    } else if (av::av_opt_find(formatTemplate_.get(), stored.name.c_str(), nullptr, 0, 0)) {
      if (stored.templates & kStoredOnFormat)
        CopyTemplateValue(context, formatTemplate_.get(), stored.name, mask);
    } else {
      SetPrivateValue(privateData, stored, mask);
    }
  }
}

}  // namespace mediaconv::engine

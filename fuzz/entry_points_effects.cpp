// The fuzz entries of effect descriptions and tone curves: the "IEPREVS" record, the effect chain
// "IECHAIN", the one-line effect text, the curve text and the curves file (see entry_points.h). Each also checks that
// what loaded survives our own writer and reader unchanged.
#include "entry_points_internal.h"

#include <cstdlib>
#include <string>

#include "components/effects_chain.h"
#include "platform/rtl/streams.h"
#include "processing/image_effect.h"
#include "processing/tone_curve.h"

namespace fuzzentry {

namespace {

// The length is passed explicitly, so NUL bytes in the input stay in the string instead of ending
// it.
std::string Text(const uint8_t* Data, size_t Size) {
  return std::string(reinterpret_cast<const char*>(Data), Size);
}

// Saves the effect to memory and returns the raw bytes, so two effects can be compared by what the
// writer stores for them.
std::string Record(const TIEImageEffect& e) {
  TMemoryStream s;
  e.SaveToStream(&s);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

} // namespace

void FuzzEffectRecord(const uint8_t* Data, size_t Size) {
  TIEImageEffect e;
  TFuzzStream s(Data, Size);
  // Set only after the load returns: a refusal swallowed by Guarded leaves it false and ends the
  // entry.
  bool loaded = false;
  Guarded([&] {
    e.LoadFromStream(&s);
    loaded = true;
  });
  if (!loaded) return;
  Guarded([&] { e.Description(true); });
  // From here on nothing is guarded, so an EIEException raised while saving or rereading our own
  // output leaves this function instead of passing as a clean refusal.
  const std::string once = Record(e);
  TIEImageEffect back;
  TMemoryStream copy;
  copy.WriteBuffer(once.data(), int64_t(once.size()));
  // Writing left the position at the end; the load has to start at the first byte.
  copy.SetPosition(0);
  back.LoadFromStream(&copy);
  // The two saves are compared with each other, not with the input, which may store the same
  // effect differently.
  if (Record(back) != once) std::abort();
}

void FuzzEffectChain(const uint8_t* Data, size_t Size) {
  TIEImageEffectsList chain;
  TFuzzStream s(Data, Size);
  bool loaded = false;
  Guarded([&] {
    chain.LoadFromStream(&s);
    loaded = true;
  });
  if (!loaded) return;
  TMemoryStream once;
  chain.SaveToStream(&once);
  once.SetPosition(0);
  TIEImageEffectsList back;
  back.LoadFromStream(&once);
  TMemoryStream twice;
  back.SaveToStream(&twice);
  // Differing sizes settle it before either buffer is copied.
  if (twice.Size() != once.Size() ||
      std::string(static_cast<const char*>(twice.Memory()), size_t(twice.Size())) !=
          std::string(static_cast<const char*>(once.Memory()), size_t(once.Size())))
    std::abort();
}

void FuzzEffectText(const uint8_t* Data, size_t Size) {
  TIEImageEffect e;
  // Each call has its own guard, so a refused text still lets the description and the hash run on
  // the effect.
  Guarded([&] { e.SetAsString(Text(Data, Size)); });
  Guarded([&] { e.Description(false); });
  Guarded([&] { e.AsHash(); });
  // A key and a value split at the first "=".
  const std::string t = Text(Data, Size);
  const size_t eq = t.find('=');
  if (eq != std::string::npos) {
    // "a=b=c" gives key "a" and value "b=c"; "=x" gives an empty key.
    Guarded([&] { e.SetProperty(t.substr(0, eq), t.substr(eq + 1)); });
    Guarded([&] { e.GetProperty(t.substr(0, eq)); });
  }
}

void FuzzCurveText(const uint8_t* Data, size_t Size) {
  TIEColorCurve curve;
  bool read = false;
  Guarded([&] {
    curve.ReadCurveFromStr(Text(Data, Size));
    read = true;
  });
  if (!read) return;
  const std::string once = curve.WriteCurveToStr();
  TIEColorCurve back;
  back.ReadCurveFromStr(once);
  // Compared as text written twice, so input spelled differently from the writer's form is
  // accepted.
  if (back.WriteCurveToStr() != once) std::abort();
}

void FuzzCurveFile(const uint8_t* Data, size_t Size) {
  const std::string name = WriteScratch("curves.acv", Data, Size);
  TIEColorCurve curve;
  bool read = false;
  Guarded([&] {
    curve.LoadCurveFromFile(name);
    read = true;
  });
  if (!read) return;
  // An empty file under a second name supplies the path to save to, leaving the input file
  // untouched.
  const std::string saved = WriteScratch("saved.acv", nullptr, 0);
  curve.SaveCurveToFile(saved);
  TIEColorCurve back;
  back.LoadCurveFromFile(saved);
  // The curves are compared through their text form, not by the bytes of the two files.
  if (back.WriteCurveToStr() != curve.WriteCurveToStr()) std::abort();
}

} // namespace fuzzentry

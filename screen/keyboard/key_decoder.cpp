/*
 * Turns the raw bytes a terminal sends into key codes, pastes, mouse presses and query answers.
 * Feed passes each byte to the handler of the current state, which finishes an item or moves to
 * another state. Finished keys go through Translate, which maps a key and its modifiers to a code
 * from key_codes.h or to a marker, and the results wait in a queue for Take. A lone ESC can be the
 * Esc key or the start of a sequence, so a caller has to watch Deadline and call Expire once it
 * passes. The handlers share state_, alt_ and params_, and mostly copy what they need and call
 * Reset before they emit or reread a byte.
 */
#include "screen/keyboard/key_decoder.h"

#include <cstdlib>
#include <vector>

#include "runtime/break_flag.h"
#include "screen/cp437.h"
#include "screen/keyboard/key_codes.h"

namespace screen {
namespace {

// Keys that are not characters, numbered above every Unicode code point so
// that one int names any key.
enum : int {
  // One above the last Unicode code point, 0x10FFFF, so Translate can tell a functional key from a
  // character by a single comparison.
  kFnBase = 0x110000,
  kFnEsc = kFnBase,
  kFnEnter,
  kFnTab,
  kFnBackspace,
  kFnIns,
  kFnDel,
  kFnLeft,
  kFnRight,
  kFnUp,
  kFnDown,
  kFnPgUp,
  kFnPgDn,
  kFnHome,
  kFnEnd,
  kFnBegin,  // keypad 5 without NumLock
  kFnPadStar,
  kFnPadMinus,
  kFnPadPlus,
  kFnPadEnter,
  kFnPrtSc,
  kFnOther,               // a key with no code at all (Caps Lock, Menu, F13 ...)
  kFnF0 = kFnBase + 100,  // F(n) is kFnF0 + n
};
constexpr int FnF(int n) { return kFnF0 + n; }
bool IsFnF(int key) { return key > kFnF0 && key <= kFnF0 + kFunctionKeyCount; }

// Modifier bits as the terminals report them (the parameter minus 1).
enum : int {
  kShift = 1,
  kAlt = 2,
  kCtrl = 4,
  kSuper = 8,
  kHyper = 16,
  kMeta = 32,
  kCapsLock = 64,
  kNumLock = 128,
};

// The modifier parameter of a sequence: 1 + the bits; 0 or 1 means none.
int ModsFromParam(long param) {
  // Also covers a missing parameter, which ParseParams and Params::Get give as 0.
  if (param <= 1) return 0;
  // Caps Lock and Num Lock are removed because later tests such as mods == kCtrl need the exact
  // set. Parameter 5 gives 4, Ctrl alone; parameter 69 gives 68, Ctrl and Caps Lock, and also ends
  // as 4.
  int bits = static_cast<int>((param - 1) & 0xFF) & ~(kCapsLock | kNumLock);
  // Meta counts as Alt, so the translation has one bit to test for both.
  if (bits & kMeta) bits = (bits & ~kMeta) | kAlt;
  return bits;
}

int UpperLetter(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What the key reader's translation gives for a key and its modifiers.
// Returns the key code, 0 for a key without a code (dropped), or one of the
// markers below.
constexpr int kTranslateRefused = -1;
// The markers are negative, so they cannot meet a real key code or the 0 of a dropped key.
constexpr int kTranslateBreak = -2;
constexpr int kTranslateSuspend = -3;

// Modifiers are tested in the order Alt, Ctrl, Shift, and the first one present decides.
// Alt-Shift-F1 thus gives the Alt-F1 code, and Ctrl-Shift-F1 the Ctrl-F1 code.
int TranslateFunctional(int key, int mods) {
  if (mods & kAlt) {
    // Alt has codes for the function keys only.
    if ((mods & kCtrl) == 0 && IsFnF(key)) return AltFunctionKey(key - kFnF0);
    return 0;
  }
  if (mods & kCtrl) {
    // Ctrl-Esc has its own code only without Shift; Ctrl-Shift-Esc counts as plain Esc.
    if (key == kFnEsc) return mods == kCtrl ? kKeyCtrlEsc : kKeyEsc;
    if (IsFnF(key)) return CtrlFunctionKey(key - kFnF0);
    switch (key) {
      case kFnEnter:
      case kFnPadEnter: return kKeyCtrlEnter;
      case kFnBackspace: return kKeyCtrlBackspace;
      case kFnHome: return kKeyCtrlHome;
      case kFnEnd: return kKeyCtrlEnd;
      case kFnPgUp: return kKeyCtrlPgUp;
      case kFnPgDn: return kKeyCtrlPgDn;
      case kFnLeft: return kKeyCtrlLeft;
      case kFnRight: return kKeyCtrlRight;
      case kFnPrtSc: return kKeyCtrlPrtSc;
      // Ctrl does not fall back to the plain key: Ctrl-Up and Ctrl-Tab are dropped.
      default: return 0;
    }
  }
  if (mods & kShift) {
    if (IsFnF(key)) return ShiftFunctionKey(key - kFnF0);
    switch (key) {
      case kFnEsc: return kKeyShiftEsc;
      case kFnEnter:
      case kFnPadEnter: return kKeyShiftEnter;
      case kFnBackspace: return kKeyShiftBackspace;
      case kFnTab: return kKeyShiftTab;
      case kFnPadMinus: return kKeyShiftPadMinus;
      case kFnPadPlus: return kKeyShiftPadPlus;
      // Unlike Alt and Ctrl, Shift falls through when it has no code of its own, so Shift-Up gives
      // kKeyUp.
      default: break;  // the plain key
    }
  }
  if (IsFnF(key)) return FunctionKey(key - kFnF0);
  switch (key) {
    case kFnEsc: return kKeyEsc;
    case kFnEnter:
    case kFnPadEnter: return kKeyEnter;
    case kFnTab: return kKeyTab;
    case kFnBackspace: return kKeyBackspace;
    case kFnIns: return kKeyIns;
    case kFnDel: return kKeyDel;
    case kFnLeft: return kKeyLeft;
    case kFnRight: return kKeyRight;
    case kFnUp: return kKeyUp;
    case kFnDown: return kKeyDown;
    case kFnPgUp: return kKeyPgUp;
    case kFnPgDn: return kKeyPgDn;
    case kFnHome: return kKeyHome;
    case kFnEnd: return kKeyEnd;
    case kFnPadStar: return kKeyPadStar;
    case kFnPadMinus: return kKeyPadMinus;
    case kFnPadPlus: return kKeyPadPlus;
    default: return 0;  // Begin, PrtSc alone, keys without codes
  }
}

int TranslateCharacter(int c, int mods) {
  if (mods & kAlt) {
    // Ctrl and Alt together have no code for any character.
    if (mods & kCtrl) return 0;
    if (IsLetter(c)) return AltLetter(static_cast<char>(c));
    if (c >= '0' && c <= '9') return AltDigit(static_cast<char>(c));
    if (c == '-') return kKeyAltMinus;
    if (c == '=') return kKeyAltEquals;
    return 0;
  }
  if (mods & kCtrl) {
    if (IsLetter(c)) {
      // Letters are matched whatever their case, because a control byte arrives here as a
      // lower-case letter and a kitty sequence may carry either. Ctrl-C and Ctrl-Z become markers
      // and not key codes.
      switch (UpperLetter(c)) {
        case 'C': return kTranslateBreak;
        case 'Z': return kTranslateSuspend;
        case 'J': return kKeyCtrlEnter;  // the stand-in: line feed
        default: return CtrlLetter(static_cast<char>(c));
      }
    }
    switch (c) {
      case ' ': return mods == kCtrl ? kKeyCtrlSpace : ' ';
      // Each pair accepts the digit or sign with or without Shift applied, so Ctrl-2 and Ctrl-@
      // give the same code.
      case '2':
      case '@': return kKeyCtrl2;
      case '6':
      case '^': return kKeyCtrl6;
      case '-':
      case '_': return kKeyCtrlMinus;
      case '[': return kKeyCtrlLeftBracket;
      case '\\': return kKeyCtrlBackslash;
      case ']': return kKeyCtrlEsc;  // the stand-in for Ctrl-Esc
      default: return 0;
    }
  }
  if (c == ' ' && mods == kShift) return kKeyShiftSpace;
  // A sequence may name the unshifted letter and report Shift apart: CSI 97 ; 2 u arrives as 'a'
  // with kShift and leaves as 'A', 65.
  if ((mods & kShift) && c >= 'a' && c <= 'z') c = UpperLetter(c);
  // Control characters are dropped without a refusal; a refusal is for a real character that code
  // page 437 does not have.
  if (c < 0x20 || c == 0x7F) return 0;
  std::optional<std::uint8_t> byte = Cp437FromCodePoint(static_cast<char32_t>(c));
  return byte ? *byte : kTranslateRefused;
}

int Translate(int key, int mods) {
  // Super and Hyper combinations are dropped before either translation, so Super-A does not type
  // an 'a'.
  if (mods & (kSuper | kHyper)) return 0;
  if (key >= kFnBase) return TranslateFunctional(key, mods);
  return TranslateCharacter(key, mods);
}

// The number of CSI n ~ (xterm, VTE, tmux, rxvt, the Linux console).
int TildeKey(long n) {
  switch (n) {
    case 1:
    case 7: return kFnHome;
    case 2: return kFnIns;
    case 3: return kFnDel;
    case 4:
    case 8: return kFnEnd;
    case 5: return kFnPgUp;
    case 6: return kFnPgDn;
    case 11: return FnF(1);
    case 12: return FnF(2);
    case 13: return FnF(3);
    case 14: return FnF(4);
    case 15: return FnF(5);
    case 17: return FnF(6);
    case 18: return FnF(7);
    case 19: return FnF(8);
    case 20: return FnF(9);
    case 21: return FnF(10);
    case 23: return FnF(11);
    case 24: return FnF(12);
    default: return kFnOther;
  }
}

// The final byte of CSI 1 ; mod X and of SS3 X.
int LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A': return kFnUp;
    case 'B': return kFnDown;
    case 'C': return kFnRight;
    case 'D': return kFnLeft;
    case 'H': return kFnHome;
    case 'F': return kFnEnd;
    case 'E':
    case 'G': return kFnBegin;
    case 'P': return FnF(1);
    case 'Q': return FnF(2);
    case 'R': return FnF(3);
    case 'S': return FnF(4);
    default: return kFnOther;
  }
}

// SS3 X in the keypad's application mode; 0 when X is none of them.
int KeypadKey(char final_byte) {
  switch (final_byte) {
    case 'M': return kFnPadEnter;
    case 'j': return kFnPadStar;
    case 'k': return kFnPadPlus;
    case 'm': return kFnPadMinus;
    case 'l': return ',';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default:
      // The letters p to y are the digits 0 to 9: 'r' gives '0' + 2, which is '2'.
      if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
      return 0;
  }
}

// The key number of CSI number u (kitty, formatOtherKeys).
int KittyKey(long number) {
  switch (number) {
    case 27: return kFnEsc;
    case 13: return kFnEnter;
    case 9: return kFnTab;
    case 8:
    case 127: return kFnBackspace;
    default: break;
  }
  // Numbers 57344 to 57363 index the table directly, so it must keep exactly 20 entries in this
  // order. 57361 is index 17, kFnPrtSc.
  if (number >= 57344 && number <= 57363) {
    static constexpr int kHead[] = {kFnEsc,   kFnEnter, kFnTab,   kFnBackspace, kFnIns,   kFnDel,  kFnLeft,
                                    kFnRight, kFnUp,    kFnDown,  kFnPgUp,      kFnPgDn,  kFnHome, kFnEnd,
                                    kFnOther, kFnOther, kFnOther, kFnPrtSc,     kFnOther, kFnOther};
    return kHead[number - 57344];
  }
  // The keypad digits become plain characters: 57404 gives '0' + 5, which is '5'.
  if (number >= 57399 && number <= 57408) return static_cast<int>('0' + (number - 57399));
  switch (number) {
    case 57409: return '.';
    case 57410: return '/';
    case 57411: return kFnPadStar;
    case 57412: return kFnPadMinus;
    case 57413: return kFnPadPlus;
    case 57414: return kFnPadEnter;
    case 57415: return '=';
    case 57416: return ',';
    case 57417: return kFnLeft;
    case 57418: return kFnRight;
    case 57419: return kFnUp;
    case 57420: return kFnDown;
    case 57421: return kFnPgUp;
    case 57422: return kFnPgDn;
    case 57423: return kFnHome;
    case 57424: return kFnEnd;
    case 57425: return kFnIns;
    case 57426: return kFnDel;
    case 57427: return kFnBegin;
    default: break;
  }
  // This test has to follow the ones above: 0xE000 is 57344, so the keys already matched lie in
  // the same range and would be lost here.
  if (number >= 0xE000 && number <= 0xF8FF) return kFnOther;  // kitty's private range
  if (number < 0x20 || number > 0x10FFFF) return kFnOther;
  // What is left is taken as the code point of the character itself.
  return static_cast<int>(number);
}

// A CSI parameter string split at ';' and ':'. Missing numbers are 0.
struct Params {
  // Outer index: the fields between semicolons; inner index: the parts between colons. ParseParams
  // gives every field at least one part.
  std::vector<std::vector<long>> fields;

  long Get(std::size_t field, std::size_t sub = 0) const {
    // A field or part that was not sent reads as 0, so callers need no bounds checks.
    if (field >= fields.size() || sub >= fields[field].size()) return 0;
    return fields[field][sub];
  }
};

Params ParseParams(std::string_view text) {
  Params params;
  // Starts with one field holding 0, so even empty text has a last number to add digits to.
  // "97:65;5:3" becomes {97, 65} and {5, 3}.
  params.fields.emplace_back(1, 0);
  for (char c : text) {
    if (c == ';') {
      params.fields.emplace_back(1, 0);
    } else if (c == ':') {
      params.fields.back().push_back(0);
    } else if (c >= '0' && c <= '9') {
      long& n = params.fields.back().back();
      // Further digits are ignored once the number has eight, so it stays at or below 99,999,999
      // and cannot overflow a 32-bit long.
      if (n < 10000000) n = n * 10 + (c - '0');
    }
  }
  return params;
}

// Longest parameter string kept; longer sequences are swallowed.
constexpr std::size_t kMaxParams = 64;

}  // namespace

std::int64_t EscDelayFromEnvironment() {
  if (const char* text = std::getenv("ESCDELAY"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    // The value counts only if the whole text is a number from 0 to 10000. "50ms" leaves text
    // after the digits, so it is ignored and the choice falls to the tests below.
    if (end != text && *end == '\0' && ms >= 0 && ms <= 10000) return ms;
  }
  if (const char* ssh = std::getenv("SSH_TTY"); ssh != nullptr && *ssh != '\0') return 100;
  return KeyDecoder::kDefaultEscDelayMs;
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c), now_ms);
}

void KeyDecoder::Feed(std::uint8_t byte, std::int64_t now_ms) {
  // Every byte restarts the wait that Deadline measures.
  last_byte_ms_ = now_ms;
  switch (state_) {
    case State::kGround: Ground(byte); break;
    case State::kUtf8: Utf8Byte(byte); break;
    case State::kEsc: EscByte(byte); break;
    case State::kSs3: Ss3Byte(byte); break;
    case State::kCsi:
    case State::kCsiSwallow: CsiByte(byte); break;
    case State::kPaste: PasteByte(byte); break;
    case State::kCsiLinux: {
      // Reset clears alt_, so it is saved first. The letters A to E after ESC [ [ are F1 to F5;
      // another printable byte is dropped with the sequence.
      bool alt = alt_;
      Reset();
      if (byte >= 'A' && byte <= 'E') {
        EmitTranslated(FnF(byte - 'A' + 1), alt ? kAlt : 0);
      } else if (byte < 0x20 || byte >= 0x7F) {
        Ground(byte);  // not a sequence after all: the byte stands alone
      }
      break;
    }
  }
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  // With kitty_ set nothing is decided by time; the Esc key then has to come as CSI 27 u, which
  // KittyKey knows.
  if (kitty_) return std::nullopt;
  // Only a bare ESC, ESC O or ESC [ can also be a key press. Once a parameter has arrived it is a
  // sequence, and it waits for its end without a limit.
  bool undecided =
      state_ == State::kEsc || (state_ == State::kSs3 && params_.empty()) || (state_ == State::kCsi && params_.empty());
  if (!undecided) return std::nullopt;
  return last_byte_ms_ + esc_delay_ms_;
}

void KeyDecoder::Expire(std::int64_t now_ms) {
  std::optional<std::int64_t> deadline = Deadline();
  // The deadline itself counts as passed: with a delay of 100 and the last byte at 1000, a call at
  // 1099 does nothing and one at 1100 decides.
  if (!deadline || now_ms < *deadline) return;
  State state = state_;
  bool alt = alt_;
  Reset();
  if (state == State::kEsc) {
    // One ESC is Esc; two are two Esc presses (Alt-Esc has no code).
    EmitTranslated(kFnEsc, 0);
    if (alt) EmitTranslated(kFnEsc, 0);
  } else if (state == State::kSs3) {
    EmitTranslated('O', kAlt);  // ESC O alone is Alt-O
  } else {
    EmitTranslated('[', kAlt);  // ESC [ alone is Alt-[
  }
}

DecodedInput KeyDecoder::Take() {
  // The queue must not be empty here, since front() on an empty deque is undefined.
  DecodedInput input = out_.front();
  out_.pop_front();
  return input;
}

void KeyDecoder::Reset() {
  // Clears the unfinished sequence only. Queued input stays, and so does the paste text, which
  // EndPaste empties itself.
  state_ = State::kGround;
  alt_ = false;
  params_.clear();
  utf8_left_ = 0;
}

void KeyDecoder::Emit(DecodedInput::Kind kind, int value) { out_.push_back({kind, value}); }

void KeyDecoder::EmitKey(int code) {
  // Code 0, a key without a code, ends here and leaves nothing in the queue.
  if (code > 0) Emit(DecodedInput::Kind::kKey, code);
}

void KeyDecoder::EmitTranslated(int key, int mods) {
  int code = Translate(key, mods);
  switch (code) {
    case kTranslateRefused: Emit(DecodedInput::Kind::kRefused); break;
    case kTranslateBreak:
      // The break flag is raised while decoding, before the reader takes the kBreak item from the
      // queue.
      runtime::RaiseBreak();
      Emit(DecodedInput::Kind::kBreak);
      break;
    case kTranslateSuspend: Emit(DecodedInput::Kind::kSuspend); break;
    default: EmitKey(code); break;
  }
}

void KeyDecoder::Ground(std::uint8_t byte) {
  int mods = alt_ ? kAlt : 0;
  if (byte == 0x1B) {
    state_ = State::kEsc;
    return;
  }
  // alt_ is left set on this path because the character is not complete yet; Utf8Byte reads it at
  // the end.
  if (byte >= 0x80) {
    StartUtf8(byte);
    return;
  }
  // The Alt is used up by this byte; left set, it would also apply to the next key.
  alt_ = false;
  switch (byte) {
    // These bytes need their own cases. Backspace, Tab and Enter share bytes with Ctrl-H, Ctrl-I
    // and Ctrl-M and are read as the named keys, and the bytes outside 1 to 26 do not map to
    // letters.
    case 0x00: EmitTranslated(' ', mods | kCtrl); return;
    case 0x08:
    case 0x7F: EmitTranslated(kFnBackspace, mods); return;
    case 0x09: EmitTranslated(kFnTab, mods); return;
    case 0x0D: EmitTranslated(kFnEnter, mods); return;
    case 0x1C: EmitTranslated('\\', mods | kCtrl); return;
    case 0x1D: EmitTranslated(']', mods | kCtrl); return;
    case 0x1E: EmitTranslated('6', mods | kCtrl); return;
    case 0x1F: EmitTranslated('-', mods | kCtrl); return;
    default: break;
  }
  if (byte < 0x20) {
    // Byte 1 is 'a', byte 26 is 'z': 0x03 gives 'c' with Ctrl, which TranslateCharacter turns into
    // a break.
    EmitTranslated('a' + byte - 1, mods | kCtrl);  // 0x0A is Ctrl-J: the stand-in
    return;
  }
  EmitTranslated(byte, mods);
}

void KeyDecoder::EscByte(std::uint8_t byte) {
  // alt_ is kept when a sequence starts, so ESC ESC [ 1 1 ~ ends as Alt-F1.
  if (byte == '[') {
    state_ = State::kCsi;
    return;
  }
  if (byte == 'O') {
    state_ = State::kSs3;
    return;
  }
  if (byte == 0x1B) {
    if (alt_) EmitTranslated(kFnEsc, 0);  // a third ESC: the first was an Esc press
    alt_ = true;
    return;  // still after an ESC, now with Alt
  }
  // ESC + key: Alt + key; ESC ESC + key: Esc, then Alt + key.
  if (alt_) EmitTranslated(kFnEsc, 0);
  alt_ = true;
  // Ground does not set the state for an ordinary byte, so it has to be set back here; otherwise
  // the next byte would be read as following an ESC.
  state_ = State::kGround;
  Ground(byte);
}

void KeyDecoder::Ss3Byte(std::uint8_t byte) {
  // Parameters are limited to 8 characters; one more is taken as the final byte and ends the
  // sequence.
  if (((byte >= '0' && byte <= '9') || byte == ';') && params_.size() < 8) {
    params_.push_back(static_cast<char>(byte));  // old xterm: ESC O 2 P is Shift-F1
    return;
  }
  Params params = ParseParams(params_);
  // The modifier is the last field, so "2" and "1;2" both mean Shift. Empty parameters read as 0,
  // no modifier.
  int mods = ModsFromParam(params.fields.back().front()) | (alt_ ? kAlt : 0);
  // Has to be read before Reset clears params_.
  bool empty = params_.empty();
  Reset();
  if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
    // Not a sequence: ESC O was Alt-O, and the byte stands alone.
    if (empty) EmitTranslated('O', kAlt);
    // The byte may itself be an ESC that starts a new sequence.
    Ground(byte);
    return;
  }
  char c = static_cast<char>(byte);
  if (int pad = KeypadKey(c); pad != 0) {
    EmitTranslated(pad, mods);
    return;
  }
  switch (c) {  // rxvt: Ctrl with the cursor keys
    case 'a': EmitTranslated(kFnUp, mods | kCtrl); return;
    case 'b': EmitTranslated(kFnDown, mods | kCtrl); return;
    case 'c': EmitTranslated(kFnRight, mods | kCtrl); return;
    case 'd': EmitTranslated(kFnLeft, mods | kCtrl); return;
    default: break;
  }
  int key = LetterKey(c);
  if (key != kFnOther) EmitTranslated(key, mods);
  // anything else after SS3 is an unknown sequence: swallowed
}

void KeyDecoder::CsiByte(std::uint8_t byte) {
  if (byte < 0x20 || byte >= 0x7F) {
    // A control or non-ASCII byte cuts the sequence short: what came so far
    // is dropped and the byte is read on its own.
    Reset();
    Ground(byte);
    return;
  }
  // Only as the first byte after ESC [ does a second '[' mark the Linux console's function keys.
  if (state_ == State::kCsi && params_.empty() && byte == '[') {
    state_ = State::kCsiLinux;
    return;
  }
  // Bytes from 0x40 to 0x7E end a sequence; those from 0x20 to 0x3F are collected.
  bool final_byte = byte >= 0x40;
  // rxvt ends Shift-modified keys with '$' (CSI 5 $ is Shift-PgUp).
  if (byte == '$' && !params_.empty() && params_.find_first_not_of("0123456789") == std::string::npos) {
    final_byte = true;
  }
  if (!final_byte) {
    if (params_.size() >= kMaxParams) {
      // The sequence is still read up to its final byte, so that its tail is not taken for typed
      // characters.
      state_ = State::kCsiSwallow;
    } else {
      params_.push_back(static_cast<char>(byte));
    }
    return;
  }
  if (state_ == State::kCsiSwallow) {
    Reset();
    return;
  }
  DispatchCsi(static_cast<char>(byte));
}

void KeyDecoder::EmitMouse(const std::string& params, bool press) {
  if (params.find_first_not_of("0123456789;") != std::string::npos) return;
  const Params p = ParseParams(params);
  const long button = p.Get(0);
  const long column = p.Get(1);
  const long row = p.Get(2);
  constexpr long kMotion = 32;
  // Releases and movements are dropped. Positions count from 1, so a missing row or column, read
  // as 0, is dropped here too. "0;10;5" with a press gives button 0, column 10, row 5.
  if (!press || (button & kMotion) != 0 || row < 1 || column < 1 || row > 9999 || column > 9999) return;
  DecodedInput mouse(DecodedInput::Kind::kMouse, static_cast<int>(button));
  mouse.row = static_cast<int>(row);
  mouse.column = static_cast<int>(column);
  out_.push_back(std::move(mouse));
}

void KeyDecoder::DispatchCsi(char final_byte) {
  std::string text = std::move(params_);
  int alt = alt_ ? kAlt : 0;
  // Must come before the dispatch: the paste case below sets state_ to kPaste, and a later Reset
  // would undo it.
  Reset();

  // Mouse reports are tested first, because the next test swallows everything else that starts
  // with '<'.
  if (!text.empty() && text[0] == '<' && (final_byte == 'M' || final_byte == 'm')) {
    EmitMouse(text.substr(1), final_byte == 'M');
    return;
  }
  if (!text.empty() && (text[0] == '?' || text[0] == '>' || text[0] == '=' || text[0] == '<')) {
    // Answers to our queries; any other private sequence is swallowed.
    if (text[0] == '?' && final_byte == 'u') {
      Emit(DecodedInput::Kind::kKittyFlags, static_cast<int>(ParseParams(text.substr(1)).Get(0)));
    } else if (text[0] == '?' && final_byte == 'c') {
      Emit(DecodedInput::Kind::kDeviceAttributes);
    }
    return;
  }
  if (text.find_first_not_of("0123456789;:") != std::string::npos) return;  // intermediates
  Params params = ParseParams(text);

  switch (final_byte) {
    case '~':
    case '^':
    case '$':
    case '@': {
      long number = params.Get(0);
      if (number == 200 && final_byte == '~') {
        state_ = State::kPaste;
        paste_.clear();
        paste_overflow_ = false;
        paste_end_matched_ = 0;
        return;
      }
      if (number == 201 && final_byte == '~') return;  // an end without a start
      if (number == 27 && final_byte == '~') {
        // modifyOtherKeys: CSI 27 ; mod ; code ~
        EmitTranslated(KittyKey(params.Get(2)), ModsFromParam(params.Get(1)) | alt);
        return;
      }
      // The modifier can come from the parameter, the final byte or a leading ESC, and all are
      // combined. Both CSI 5 ; 5 ~ and CSI 5 ^ give kKeyCtrlPgUp.
      int mods = ModsFromParam(params.Get(1));
      if (final_byte == '^') mods |= kCtrl;
      if (final_byte == '$') mods |= kShift;
      if (final_byte == '@') mods |= kCtrl | kShift;
      int key = TildeKey(number);
      if (key != kFnOther) EmitTranslated(key, mods | alt);
      return;
    }
    case 'u': {
      // kitty and formatOtherKeys: CSI code[:alternates] ; mod[:event] ; text u
      if (params.Get(1, 1) == 3) return;  // a release
      EmitTranslated(KittyKey(params.Get(0)), ModsFromParam(params.Get(1)) | alt);
      return;
    }
    // Shift is added here because Shift-Tab may come as a bare CSI Z without a modifier.
    case 'Z': EmitTranslated(kFnTab, ModsFromParam(params.Get(1)) | kShift | alt); return;
    case 'a': EmitTranslated(kFnUp, kShift | alt); return;  // rxvt Shift-arrows
    case 'b': EmitTranslated(kFnDown, kShift | alt); return;
    case 'c': EmitTranslated(kFnRight, kShift | alt); return;
    case 'd': EmitTranslated(kFnLeft, kShift | alt); return;
    default: break;
  }
  int key = LetterKey(final_byte);
  // The modifier is the second field: CSI 1 ; 5 C is Right with Ctrl, kKeyCtrlRight, and CSI C has
  // none.
  if (key != kFnOther) EmitTranslated(key, ModsFromParam(params.Get(1)) | alt);
  // focus reports, cursor reports, anything else: swallowed
}

namespace {
constexpr std::string_view kPasteEnd = "\x1b[201~";
}  // namespace

void KeyDecoder::PasteByte(std::uint8_t byte) {
  // Bytes that match the end marker are only counted, not stored. Control bytes and other
  // sequences within a paste are data and do not act as keys.
  if (byte == static_cast<std::uint8_t>(kPasteEnd[paste_end_matched_])) {
    if (++paste_end_matched_ == kPasteEnd.size()) EndPaste();
    return;
  }
  // Not the end marker after all: what matched so far is pasted text.
  auto keep = [this](std::string_view bytes) {
    for (char c : bytes) {
      // The limit is four bytes for each of kMaxPaste characters, the longest UTF-8 form, so a
      // paste of permitted length always fits. Later bytes are dropped, but reading goes on to the
      // end marker.
      if (paste_.size() < 4 * kMaxPaste) {
        paste_ += c;
      } else {
        paste_overflow_ = true;
      }
    }
  };
  keep(kPasteEnd.substr(0, paste_end_matched_));
  paste_end_matched_ = 0;
  // ESC occurs only at the start of the marker, so after a mismatch a new match can begin only
  // with this byte. In ESC [ 2 ESC the first three bytes become text and the second ESC counts as
  // one matched.
  if (byte == static_cast<std::uint8_t>(kPasteEnd[0])) {
    paste_end_matched_ = 1;
    return;
  }
  const char c = static_cast<char>(byte);
  keep(std::string_view(&c, 1));
}

void KeyDecoder::EndPaste() {
  // The pasted bytes as code page 437 characters: printable ones only.
  std::string text;
  // Set when anything is left out; the paste is still delivered, with value 1 in place of 0.
  bool refused = paste_overflow_;
  const std::string& bytes = paste_;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    // A length of 0 marks a byte that cannot start a character, 0x80 to 0xBF.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    bool good = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; good && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      good = (next & 0xC0) == 0x80;
      // Each following byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 41 = 0xE9.
      cp = (cp << 6) | (next & 0x3F);
    }
    // After a bad sequence only one byte is skipped, so a valid character right behind it is still
    // found.
    i += good ? length : 1;
    std::optional<std::uint8_t> byte;
    // Line breaks and tabs lie below 0x20, so they are left out and mark the paste as refused.
    if (good && cp >= 0x20 && cp != 0x7F) byte = Cp437FromCodePoint(cp);
    if (byte && text.size() < kMaxPaste) {
      text += static_cast<char>(*byte);
    } else {
      refused = true;
    }
  }
  Reset();
  paste_.clear();
  out_.push_back({DecodedInput::Kind::kPaste, refused ? 1 : 0, std::move(text)});
}

void KeyDecoder::StartUtf8(std::uint8_t byte) {
  int length = 0;
  // C0 and C1 could only start overlong forms, and bytes above F4 only values past 0x10FFFF, so
  // neither is accepted as a first byte.
  if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    length = 3;
    code_point_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
    code_point_ = byte & 0x07;
  } else {
    alt_ = false;
    Emit(DecodedInput::Kind::kRefused);  // not the first byte of a character
    return;
  }
  utf8_length_ = length;
  // Counts the bytes still to come; Utf8Byte finishes the character when it reaches 0.
  utf8_left_ = length - 1;
  state_ = State::kUtf8;
}

void KeyDecoder::Utf8Byte(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // The character broke off: refuse it and read the byte afresh.
    bool alt = alt_;
    Reset();
    // With Alt nothing is reported, just as Alt with a complete non-ASCII character has no code
    // and is dropped.
    if (!alt) Emit(DecodedInput::Kind::kRefused);
    Ground(byte);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--utf8_left_ > 0) return;
  char32_t cp = code_point_;
  bool alt = alt_;
  int length = utf8_length_;
  Reset();
  // A value that fits a shorter form is refused: E0 80 80 would give 0 in three bytes. Two-byte
  // forms need no test, as StartUtf8 starts them at C2.
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    if (!alt) Emit(DecodedInput::Kind::kRefused);
    return;
  }
  EmitTranslated(static_cast<int>(cp), alt ? kAlt : 0);
}

}  // namespace screen

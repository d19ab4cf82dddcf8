/*
 * Feeds byte strings to a KeyDecoder and compares the keys, pastes, answers and signals that come
 * out with what is expected. A large table is replayed twice, as whole reads and byte by byte with
 * short ticks, and random input checks that both ways agree. The decoder is told the time with
 * each call, so a pause is made by moving a FakeClock on and calling Expire, never by sleeping.
 * Results are taken out with HasOutput and Take and turned into text, which makes a failed
 * comparison readable. Further tests pin down the Esc deadline, the delay taken from the
 * environment and the limit on a paste.
 */
#include "screen/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/break_flag.h"
#include "screen/clock.h"
#include "screen/keyboard/key_codes.h"

namespace screen {
namespace {

using Kind = DecodedInput::Kind;

DecodedInput K(int code) { return {Kind::kKey, code}; }
const DecodedInput kRefused{Kind::kRefused, 0};
const DecodedInput kBreak{Kind::kBreak, 0};
const DecodedInput kSuspend{Kind::kSuspend, 0};
DecodedInput KittyAnswer(int flags) { return {Kind::kKittyFlags, flags}; }
const DecodedInput kAttributes{Kind::kDeviceAttributes, 0};
// For a paste, value is a flag: 1 means that some characters were left out of the text, as with
// line ends, tabs or characters that code page 437 lacks.
DecodedInput P(std::string text, bool refused = false) { return {Kind::kPaste, refused ? 1 : 0, std::move(text)}; }

enum class Mode { kLegacy, kKitty };

// One line of the table: what is sent and what must come out of it. Both replay functions use the
// same rows, so a row must hold for whole reads and for single bytes.
struct Row {
  const char* name;
  Mode mode;
  // Byte strings sent one after another with a pause longer than the Esc
  // delay between them.
  std::vector<std::string> parts;
  // All inputs from all parts, in order, since the output is collected only at the end. An empty
  // list means that the sequence must be swallowed whole: for an unknown one such as ESC O z, not
  // even its last letter may come through as a typed key.
  std::vector<DecodedInput> expected;
};

constexpr std::int64_t kDelay = 25;

// Gives one line of text for a list of inputs: 'x' followed by e acute becomes "[120 130]", and no
// input at all "[]". Kinds printed by name alone are compared without their value. Mouse inputs
// show value, row and column.
std::string Describe(const std::vector<DecodedInput>& inputs) {
  std::string text;
  for (const DecodedInput& in : inputs) {
    if (!text.empty()) text += ' ';
    // There is no default, so a new kind needs its own case here; without one a single input of
    // that kind would print as "[]" and look like no input.
    switch (in.kind) {
      case Kind::kKey: text += std::to_string(in.value); break;
      case Kind::kRefused: text += "refused"; break;
      case Kind::kBreak: text += "break"; break;
      case Kind::kSuspend: text += "suspend"; break;
      case Kind::kKittyFlags: text += "kitty:" + std::to_string(in.value); break;
      case Kind::kDeviceAttributes: text += "attributes"; break;
      case Kind::kPaste: text += "paste:\"" + in.text + "\"" + (in.value != 0 ? "+refused" : ""); break;
      case Kind::kMouse:
        text += "mouse:" + std::to_string(in.value) + "@" + std::to_string(in.row) + "," + std::to_string(in.column);
        break;
    }
  }
  return "[" + text + "]";
}

std::vector<DecodedInput> Drain(KeyDecoder& decoder) {
  // Take is called only while HasOutput is true. Afterwards the decoder has nothing left to give,
  // though it may still be in the middle of a sequence.
  std::vector<DecodedInput> out;
  while (decoder.HasOutput()) out.push_back(decoder.Take());
  return out;
}

// Feeds each part whole, as one read, then lets the delay pass.
std::vector<DecodedInput> ReplayWhole(const Row& row) {
  // The mode is set before the first byte, since it decides whether a lone ESC is waiting for a
  // deadline.
  KeyDecoder decoder(kDelay);
  decoder.set_kitty(row.mode == Mode::kKitty);
  FakeClock clock(1000);
  for (const std::string& part : row.parts) {
    decoder.Feed(part, clock.NowMs());
    // One millisecond past the delay, so an ESC at the end of a part is settled before the next
    // part arrives. That makes {"\x1b", "a"} Esc and then a, where "\x1b" "a" in one part is
    // Alt-a.
    clock.Advance(kDelay + 1);
    decoder.Expire(clock.NowMs());
  }
  return Drain(decoder);
}

// Feeds one byte at a time with `tick` ms between bytes, checking the
// deadline after every tick as a waiting reader would.
std::vector<DecodedInput> ReplayBytes(const Row& row, std::int64_t tick) {
  KeyDecoder decoder(kDelay);
  decoder.set_kitty(row.mode == Mode::kKitty);
  FakeClock clock(1000);
  for (const std::string& part : row.parts) {
    for (char c : part) {
      // The cast keeps bytes from 0x80 up, such as 0xC3, from turning negative where char is
      // signed.
      decoder.Feed(static_cast<std::uint8_t>(c), clock.NowMs());
      clock.Advance(tick);
      // This must settle nothing while `tick` is below the delay. With ticks of 24 ms, the bytes
      // of ESC [ A take 48 ms and still have to give Up, so the wait has to count from the latest
      // byte and not from the ESC.
      decoder.Expire(clock.NowMs());
    }
    // The longer pause at the end of a part, the same as in ReplayWhole, so both functions can
    // share the expected results.
    clock.Advance(kDelay + 1);
    decoder.Expire(clock.NowMs());
  }
  return Drain(decoder);
}

// After ESC [ come numbers parted by semicolons and then a final character. A modifier number is 1
// plus Shift 1, Alt 2, Ctrl 4 and Caps Lock 64. So "5;5~" is Ctrl-PgUp, "5;6~" is Ctrl-Shift-PgUp,
// and the 69 in "97;69u" is Ctrl with Caps Lock on, which counts as plain Ctrl.
const std::string kCsi = "\x1b[";
// ESC O is both the start of a sequence and Alt-O. With P after it, it is F1; with nothing after
// it in time, or with a CR, it turns out to have been Alt-O, and the CR still counts as Enter.
const std::string kSs3 = "\x1bO";
// In this mode an ESC may be the Esc key, an Alt prefix or the start of a sequence, and only the
// next byte or the delay can tell.
constexpr Mode L = Mode::kLegacy;
// Here the Esc key has a sequence of its own, ESC [ 27 u. The row that pauses after the ESC byte
// therefore expects one Esc in all, not an Esc followed by the text "[27u".
constexpr Mode Kt = Mode::kKitty;

// The plain numbers follow a pattern. Ctrl is 512 plus the capital or sign (Ctrl-A: 512 + 65 =
// 577), Alt is 1024 plus it (Alt-a: 1089). Function key n is 2048 + n, with Ctrl 2560 + n, with
// Alt 3072 + n and with Shift 3584 + n, so Shift-F5 is 3589. Literals such as "\x1b" "a" are
// written in two pieces because a hex escape takes in every hex digit after it, and "\x1ba" would
// be read as one character.
std::vector<Row> Rows() {
  // clang-format off
  return {
      // Text and control bytes.
      {"letter", L, {"a"}, {K('a')}},
      {"capital", L, {"Z"}, {K('Z')}},
      {"space and tilde", L, {" ~"}, {K(' '), K('~')}},
      {"CR is Enter", L, {"\r"}, {K(kKeyEnter)}},
      {"DEL is Backspace", L, {"\x7f"}, {K(kKeyBackspace)}},
      {"BS is Backspace", L, {"\x08"}, {K(kKeyBackspace)}},
      {"Tab", L, {"\t"}, {K(kKeyTab)}},
      {"Ctrl-J stands in for Ctrl-Enter", L, {"\n"}, {K(kKeyCtrlEnter)}},
      {"Ctrl-] stands in for Ctrl-Esc", L, {"\x1d"}, {K(kKeyCtrlEsc)}},
      {"Ctrl-A", L, {"\x01"}, {K(577)}},
      {"Ctrl-Q", L, {"\x11"}, {K(593)}},
      {"Ctrl-Y", L, {"\x19"}, {K(601)}},
      {"Ctrl-C breaks", L, {"\x03"}, {kBreak}},
      {"Ctrl-Z suspends", L, {"\x1a"}, {kSuspend}},
      {"NUL is Ctrl-Space", L, {std::string(1, '\0')}, {K(kKeyCtrlSpace)}},
      {"Ctrl-\\", L, {"\x1c"}, {K(604)}},
      {"Ctrl-6", L, {"\x1e"}, {K(566)}},
      {"Ctrl-minus", L, {"\x1f"}, {K(557)}},
      // UTF-8 to code page 437.
      {"e acute", L, {"\xc3\xa9"}, {K(0x82)}},
      {"n tilde", L, {"\xc3\xb1"}, {K(0xA4)}},
      {"pound sign", L, {"\xc2\xa3"}, {K(0x9C)}},
      {"light shade", L, {"\xe2\x96\x91"}, {K(0xB0)}},
      {"no-break space", L, {"\xc2\xa0"}, {K(0xFF)}},
      {"euro sign is not in the code page", L, {"\xe2\x82\xac"}, {kRefused}},
      {"emoji is not in the code page", L, {"\xf0\x9f\x98\x80"}, {kRefused}},
      {"stray continuation byte", L, {"\x80" "a"}, {kRefused, K('a')}},
      {"bad lead byte", L, {"\xff"}, {kRefused}},
      {"broken character", L, {"\xc3" "a"}, {kRefused, K('a')}},
      {"overlong encoding", L, {"\xe0\x80\x80"}, {kRefused}},
      {"surrogate", L, {"\xed\xa0\x80"}, {kRefused}},
      {"text mixed", L, {"x\xc3\xa9y"}, {K('x'), K(0x82), K('y')}},
      // Esc and Alt.
      {"lone Esc after the delay", L, {"\x1b"}, {K(kKeyEsc)}},
      {"Esc, pause, letter", L, {"\x1b", "a"}, {K(kKeyEsc), K('a')}},
      {"two Esc presses", L, {"\x1b", "\x1b"}, {K(kKeyEsc), K(kKeyEsc)}},
      {"Esc then a sequence", L, {"\x1b", kCsi + "A"}, {K(kKeyEsc), K(kKeyUp)}},
      {"Alt-a", L, {"\x1b" "a"}, {K(1089)}},
      {"Alt-Shift-a", L, {"\x1b" "A"}, {K(1089)}},
      {"Alt-z", L, {"\x1bz"}, {K(1114)}},
      {"Alt-0", L, {"\x1b" "0"}, {K(1072)}},
      {"Alt-9", L, {"\x1b" "9"}, {K(1081)}},
      {"Alt-minus", L, {"\x1b-"}, {K(1069)}},
      {"Alt-=", L, {"\x1b="}, {K(1085)}},
      {"ESC O alone is Alt-O", L, {"\x1bO"}, {K(1103)}},
      {"ESC [ alone has no code", L, {"\x1b["}, {}},
      {"Alt-comma has no code", L, {"\x1b,"}, {}},
      {"Alt-Enter has no code", L, {"\x1b\r"}, {}},
      {"Alt-e-acute has no code", L, {"\x1b\xc3\xa9"}, {}},
      // Esc presses that arrive together count one by one (Alt-Esc has no code).
      {"two Esc in one read", L, {"\x1b\x1b"}, {K(kKeyEsc), K(kKeyEsc)}},
      {"three Esc in one read", L, {"\x1b\x1b\x1b"}, {K(kKeyEsc), K(kKeyEsc), K(kKeyEsc)}},
      {"two Esc then a letter", L, {"\x1b\x1b" "a"}, {K(kKeyEsc), K(1089)}},
      {"two Esc, pause, a key", L, {"\x1b\x1b", "\r"}, {K(kKeyEsc), K(kKeyEsc), K(kKeyEnter)}},
      {"Alt-Up has no code", L, {"\x1b\x1b[A"}, {}},
      {"Alt-F1 with ESC before SS3", L, {"\x1b\x1bOP"}, {K(3073)}},
      // Bracketed paste.
      {"paste", L, {kCsi + "200~h\xc3\xa9llo" + kCsi + "201~"}, {P("h\x82llo")}},
      {"paste then keys", L, {kCsi + "200~ab" + kCsi + "201~c"}, {P("ab"), K('c')}},
      {"empty paste", L, {kCsi + "200~" + kCsi + "201~"}, {P("")}},
      {"paste over two reads", L, {kCsi + "200~ab\x1b", "[201~"}, {P("ab")}},
      {"line ends and tabs are left out", L, {kCsi + "200~a\r\nb\tc" + kCsi + "201~"}, {P("abc", true)}},
      {"characters code page 437 lacks", L, {kCsi + "200~a\xe2\x82\xac" "b" + kCsi + "201~"}, {P("ab", true)}},
      {"Ctrl-C in a paste is no break", L, {kCsi + "200~a\x03" + kCsi + "201~"}, {P("a", true)}},
      {"a near end marker is text", L, {kCsi + "200~[20\x1b[200x" + kCsi + "201~"}, {P("[20[200x", true)}},
      {"an end without a start", L, {kCsi + "201~x"}, {K('x')}},
      {"paste in kitty mode", Kt, {kCsi + "200~Q" + kCsi + "201~"}, {P("Q")}},
      // Cursor and editing keys, xterm / VTE / tmux / Linux console.
      {"Up", L, {kCsi + "A"}, {K(kKeyUp)}},
      {"Down", L, {kCsi + "B"}, {K(kKeyDown)}},
      {"Right", L, {kCsi + "C"}, {K(kKeyRight)}},
      {"Left", L, {kCsi + "D"}, {K(kKeyLeft)}},
      {"Up SS3", L, {kSs3 + "A"}, {K(kKeyUp)}},
      {"Down SS3", L, {kSs3 + "B"}, {K(kKeyDown)}},
      {"Right SS3", L, {kSs3 + "C"}, {K(kKeyRight)}},
      {"Left SS3", L, {kSs3 + "D"}, {K(kKeyLeft)}},
      {"Home CSI H", L, {kCsi + "H"}, {K(kKeyHome)}},
      {"End CSI F", L, {kCsi + "F"}, {K(kKeyEnd)}},
      {"Home SS3", L, {kSs3 + "H"}, {K(kKeyHome)}},
      {"End SS3", L, {kSs3 + "F"}, {K(kKeyEnd)}},
      {"Home 1~", L, {kCsi + "1~"}, {K(kKeyHome)}},
      {"End 4~", L, {kCsi + "4~"}, {K(kKeyEnd)}},
      {"Home 7~ (rxvt)", L, {kCsi + "7~"}, {K(kKeyHome)}},
      {"End 8~ (rxvt)", L, {kCsi + "8~"}, {K(kKeyEnd)}},
      {"Ins", L, {kCsi + "2~"}, {K(kKeyIns)}},
      {"Del", L, {kCsi + "3~"}, {K(kKeyDel)}},
      {"PgUp", L, {kCsi + "5~"}, {K(kKeyPgUp)}},
      {"PgDn", L, {kCsi + "6~"}, {K(kKeyPgDn)}},
      {"Shift-Tab", L, {kCsi + "Z"}, {K(kKeyShiftTab)}},
      {"Ctrl-PgUp", L, {kCsi + "5;5~"}, {K(kKeyCtrlPgUp)}},
      {"Ctrl-PgDn", L, {kCsi + "6;5~"}, {K(kKeyCtrlPgDn)}},
      {"Ctrl-Home", L, {kCsi + "1;5H"}, {K(kKeyCtrlHome)}},
      {"Ctrl-End", L, {kCsi + "1;5F"}, {K(kKeyCtrlEnd)}},
      {"Ctrl-Left", L, {kCsi + "1;5D"}, {K(kKeyCtrlLeft)}},
      {"Ctrl-Right", L, {kCsi + "1;5C"}, {K(kKeyCtrlRight)}},
      {"Ctrl-Shift-PgUp", L, {kCsi + "5;6~"}, {K(kKeyCtrlPgUp)}},
      {"Shift-Up is Up", L, {kCsi + "1;2A"}, {K(kKeyUp)}},
      {"Shift-Del is Del", L, {kCsi + "3;2~"}, {K(kKeyDel)}},
      {"Ctrl-Up has no code", L, {kCsi + "1;5A"}, {}},
      {"Ctrl-Ins has no code", L, {kCsi + "2;5~"}, {}},
      {"Alt-PgUp has no code", L, {kCsi + "5;3~"}, {}},
      {"Alt with ESC prefix on PgUp", L, {"\x1b" + kCsi + "5~"}, {}},
      // Function keys.
      {"F1 SS3", L, {kSs3 + "P"}, {K(2049)}},
      {"F2 SS3", L, {kSs3 + "Q"}, {K(2050)}},
      {"F3 SS3", L, {kSs3 + "R"}, {K(2051)}},
      {"F4 SS3", L, {kSs3 + "S"}, {K(2052)}},
      {"F1 11~", L, {kCsi + "11~"}, {K(2049)}},
      {"F4 14~", L, {kCsi + "14~"}, {K(2052)}},
      {"F5", L, {kCsi + "15~"}, {K(2053)}},
      {"F6", L, {kCsi + "17~"}, {K(2054)}},
      {"F10", L, {kCsi + "21~"}, {K(2058)}},
      {"F11", L, {kCsi + "23~"}, {K(2059)}},
      {"F12", L, {kCsi + "24~"}, {K(2060)}},
      {"F1 Linux console", L, {kCsi + "[A"}, {K(2049)}},
      {"F5 Linux console", L, {kCsi + "[E"}, {K(2053)}},
      {"Linux console unknown", L, {kCsi + "[Z"}, {}},
      {"Shift-F1 CSI 1;2P", L, {kCsi + "1;2P"}, {K(3585)}},
      {"Shift-F1 SS3 2P", L, {kSs3 + "2P"}, {K(3585)}},
      {"Shift-F1 SS3 1;2P", L, {kSs3 + "1;2P"}, {K(3585)}},
      {"Ctrl-F1", L, {kCsi + "1;5P"}, {K(2561)}},
      {"Alt-F4", L, {kCsi + "1;3S"}, {K(3076)}},
      {"Shift-F5", L, {kCsi + "15;2~"}, {K(3589)}},
      {"Ctrl-F5", L, {kCsi + "15;5~"}, {K(2565)}},
      {"Alt-F5", L, {kCsi + "15;3~"}, {K(3077)}},
      {"Shift-F12", L, {kCsi + "24;2~"}, {K(3596)}},
      {"Ctrl-Alt-F1 has no code", L, {kCsi + "1;7P"}, {}},
      // The keypad in application mode.
      {"keypad *", L, {kSs3 + "j"}, {K(kKeyPadStar)}},
      {"keypad +", L, {kSs3 + "k"}, {K(kKeyPadPlus)}},
      {"keypad -", L, {kSs3 + "m"}, {K(kKeyPadMinus)}},
      {"keypad Enter", L, {kSs3 + "M"}, {K(kKeyEnter)}},
      {"keypad /", L, {kSs3 + "o"}, {K('/')}},
      {"keypad .", L, {kSs3 + "n"}, {K('.')}},
      {"keypad 0", L, {kSs3 + "p"}, {K('0')}},
      {"keypad 9", L, {kSs3 + "y"}, {K('9')}},
      {"Shift-keypad -", L, {kSs3 + "2m"}, {K(kKeyShiftPadMinus)}},
      {"Shift-keypad +", L, {kSs3 + "2k"}, {K(kKeyShiftPadPlus)}},
      {"Shift-keypad Enter", L, {kSs3 + "2M"}, {K(kKeyShiftEnter)}},
      {"keypad 5 has no code", L, {kCsi + "E"}, {}},
      // rxvt.
      {"rxvt Ctrl-PgUp", L, {kCsi + "5^"}, {K(kKeyCtrlPgUp)}},
      {"rxvt Ctrl-PgDn", L, {kCsi + "6^"}, {K(kKeyCtrlPgDn)}},
      {"rxvt Ctrl-Home", L, {kCsi + "7^"}, {K(kKeyCtrlHome)}},
      {"rxvt Shift-PgUp", L, {kCsi + "5$"}, {K(kKeyPgUp)}},
      {"rxvt Ctrl-Left", L, {kSs3 + "d"}, {K(kKeyCtrlLeft)}},
      {"rxvt Shift-Up", L, {kCsi + "a"}, {K(kKeyUp)}},
      // xterm modifyOtherKeys.
      {"MOK Ctrl-Enter", L, {kCsi + "27;5;13~"}, {K(kKeyCtrlEnter)}},
      {"MOK Ctrl-Esc", L, {kCsi + "27;5;27~"}, {K(kKeyCtrlEsc)}},
      {"MOK Shift-Esc", L, {kCsi + "27;2;27~"}, {K(kKeyShiftEsc)}},
      {"MOK Ctrl-Shift-Esc", L, {kCsi + "27;6;27~"}, {K(kKeyEsc)}},
      {"MOK Shift-Enter", L, {kCsi + "27;2;13~"}, {K(kKeyShiftEnter)}},
      {"MOK Shift-Backspace", L, {kCsi + "27;2;127~"}, {K(kKeyShiftBackspace)}},
      {"MOK Ctrl-Backspace", L, {kCsi + "27;5;127~"}, {K(kKeyCtrlBackspace)}},
      {"MOK Ctrl-a", L, {kCsi + "27;5;97~"}, {K(577)}},
      {"MOK Ctrl-Shift-A", L, {kCsi + "27;6;65~"}, {K(577)}},
      {"MOK Alt-a", L, {kCsi + "27;3;97~"}, {K(1089)}},
      {"MOK Ctrl-Space", L, {kCsi + "27;5;32~"}, {K(kKeyCtrlSpace)}},
      {"MOK Shift-Space", L, {kCsi + "27;2;32~"}, {K(kKeyShiftSpace)}},
      {"MOK Ctrl-] stand-in", L, {kCsi + "27;5;93~"}, {K(kKeyCtrlEsc)}},
      {"MOK Ctrl-J stand-in", L, {kCsi + "27;5;106~"}, {K(kKeyCtrlEnter)}},
      {"MOK Ctrl-C breaks", L, {kCsi + "27;5;99~"}, {kBreak}},
      {"MOK Ctrl-minus", L, {kCsi + "27;5;45~"}, {K(557)}},
      {"MOK Ctrl-2", L, {kCsi + "27;5;50~"}, {K(562)}},
      {"MOK Ctrl-[", L, {kCsi + "27;5;91~"}, {K(603)}},
      {"MOK Ctrl-\\", L, {kCsi + "27;5;92~"}, {K(604)}},
      {"MOK Ctrl-Tab has no code", L, {kCsi + "27;5;9~"}, {}},
      {"formatOtherKeys Ctrl-Enter", L, {kCsi + "13;5u"}, {K(kKeyCtrlEnter)}},
      {"formatOtherKeys Ctrl-a", L, {kCsi + "97;5u"}, {K(577)}},
      // kitty.
      {"kitty Esc", Kt, {kCsi + "27u"}, {K(kKeyEsc)}},
      {"kitty Ctrl-Esc", Kt, {kCsi + "27;5u"}, {K(kKeyCtrlEsc)}},
      {"kitty Shift-Esc", Kt, {kCsi + "27;2u"}, {K(kKeyShiftEsc)}},
      {"kitty Ctrl-Enter", Kt, {kCsi + "13;5u"}, {K(kKeyCtrlEnter)}},
      {"kitty Shift-Enter", Kt, {kCsi + "13;2u"}, {K(kKeyShiftEnter)}},
      {"kitty Shift-Backspace", Kt, {kCsi + "127;2u"}, {K(kKeyShiftBackspace)}},
      {"kitty Ctrl-Space", Kt, {kCsi + "32;5u"}, {K(kKeyCtrlSpace)}},
      {"kitty Shift-Space", Kt, {kCsi + "32;2u"}, {K(kKeyShiftSpace)}},
      {"kitty keypad Enter", Kt, {kCsi + "57414u"}, {K(kKeyEnter)}},
      {"kitty keypad *", Kt, {kCsi + "57411u"}, {K(kKeyPadStar)}},
      {"kitty Shift-keypad +", Kt, {kCsi + "57413;2u"}, {K(kKeyShiftPadPlus)}},
      {"kitty Shift-keypad -", Kt, {kCsi + "57412;2u"}, {K(kKeyShiftPadMinus)}},
      {"kitty keypad 0", Kt, {kCsi + "57399u"}, {K('0')}},
      {"kitty Ctrl-PrtSc", Kt, {kCsi + "57361;5u"}, {K(kKeyCtrlPrtSc)}},
      {"kitty Ctrl-C breaks", Kt, {kCsi + "99;5u"}, {kBreak}},
      {"kitty Ctrl-Z suspends", Kt, {kCsi + "122;5u"}, {kSuspend}},
      {"kitty Ctrl-J stand-in", Kt, {kCsi + "106;5u"}, {K(kKeyCtrlEnter)}},
      {"kitty Ctrl-] stand-in", Kt, {kCsi + "93;5u"}, {K(kKeyCtrlEsc)}},
      {"kitty Ctrl-H", Kt, {kCsi + "104;5u"}, {K(584)}},
      {"kitty Ctrl-I", Kt, {kCsi + "105;5u"}, {K(585)}},
      {"kitty Alt-a", Kt, {kCsi + "97;3u"}, {K(1089)}},
      {"kitty Ctrl-a with Caps Lock", Kt, {kCsi + "97;69u"}, {K(577)}},
      {"kitty Ctrl-Alt-a has no code", Kt, {kCsi + "97;7u"}, {}},
      {"kitty Super-a has no code", Kt, {kCsi + "97;9u"}, {}},
      {"kitty release is ignored", Kt, {kCsi + "97;5:3u"}, {}},
      {"kitty Alt-e-acute has no code", Kt, {kCsi + "233;3u"}, {}},
      {"kitty Left Shift alone", Kt, {kCsi + "57441;2u"}, {}},
      {"kitty F3", Kt, {kCsi + "13~"}, {K(2051)}},
      {"kitty Ctrl-PgUp", Kt, {kCsi + "5;5~"}, {K(kKeyCtrlPgUp)}},
      {"kitty text", Kt, {"a\xc3\xa9"}, {K('a'), K(0x82)}},
      {"kitty Enter byte", Kt, {"\r"}, {K(kKeyEnter)}},
      {"kitty: no Esc delay", Kt, {"\x1b", "[27u"}, {K(kKeyEsc)}},
      // Answers to the queries.
      {"kitty flags answer", L, {kCsi + "?1u"}, {KittyAnswer(1)}},
      {"kitty flags answer 0", L, {kCsi + "?0u"}, {KittyAnswer(0)}},
      {"device attributes", L, {kCsi + "?62;22c"}, {kAttributes}},
      {"secondary attributes swallowed", L, {kCsi + ">1;10;0c"}, {}},
      // Unknown and broken sequences.
      {"unknown tilde number", L, {kCsi + "99~"}, {}},
      {"paste bracket", L, {kCsi + "200~"}, {}},
      {"focus in", L, {kCsi + "I"}, {}},
      {"private mode", L, {kCsi + "?1049h"}, {}},
      {"intermediate byte", L, {kCsi + "1 q"}, {}},
      {"unknown SS3", L, {kSs3 + "z"}, {}},
      {"over-long sequence", L, {kCsi + std::string(200, '1') + "A" + "x"}, {K('x')}},
      {"sequence cut by CR", L, {kCsi + "1;\r"}, {K(kKeyEnter)}},
      {"sequence cut by ESC", L, {kCsi + "1\x1b[A"}, {K(kKeyUp)}},
      {"SS3 cut by CR", L, {kSs3 + "\r"}, {K(1103), K(kKeyEnter)}},
      {"keys in a row", L, {"ab" + kCsi + "Ac" + kCsi + "B"}, {K('a'), K('b'), K(kKeyUp), K('c'), K(kKeyDown)}},
  };
  // clang-format on
}

class KeyDecoderTable : public ::testing::Test {
 protected:
  // Decoding Ctrl-C also raises the runtime's break flag, which outlives the decoder. CheckBreak
  // takes it here so that a pending break is not carried into the next test.
  void TearDown() override { runtime::CheckBreak(); }
};

TEST_F(KeyDecoderTable, WholeReads) {
  for (const Row& row : Rows()) {
    // The row's whole output is compared at once, so an extra, missing or misplaced input fails as
    // well as a wrong one.
    EXPECT_EQ(Describe(ReplayWhole(row)), Describe(row.expected)) << row.name;
  }
}

TEST_F(KeyDecoderTable, OneByteAtATimeWithTicksShorterThanTheDelay) {
  // 0 ms puts all bytes at the same moment, and 24 ms is the longest tick that must not end an
  // Esc. The zero and one are spelled as int64_t because the elements of a braced list in a loop
  // must share one type.
  for (std::int64_t tick : {std::int64_t{0}, std::int64_t{1}, kDelay - 1}) {
    for (const Row& row : Rows()) {
      EXPECT_EQ(Describe(ReplayBytes(row, tick)), Describe(row.expected)) << row.name << " (tick " << tick << " ms)";
    }
  }
}

// Random input, biased towards the bytes sequences are made of: however it
// is cut into reads, and whatever ticks shorter than the delay fall between
// the bytes, the decoder gives the same inputs.
TEST_F(KeyDecoderTable, RandomInputDecodesTheSameHoweverItIsSplit) {
  // The seed is fixed and the standard lays down the numbers mt19937 produces, so a failure comes
  // back in the same round on each run. The message below gives seed and round.
  const std::uint32_t seed = 20261220;
  std::mt19937 random(seed);
  // The bytes of e acute and the euro sign are drawn one at a time, so lone lead bytes, stray
  // continuation bytes and cut-off characters turn up along with the odd whole one.
  const std::string alphabet = "\x1b[O;:?~u0123456789ABCDHFPQRSZjkm^$@az \r\x7f\x03\x1d\n\xc3\xa9\xe2\x82\xac\x80";
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    // From 0 to 39 bytes, so empty input is tried too.
    std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
    Row row{"random", Mode::kLegacy, {bytes}, {}};
    std::vector<DecodedInput> whole = ReplayWhole(row);
    // The remainder is at most 24, below the delay. A tick of 25 would let an ESC expire between
    // two bytes, and the two results could then rightly differ.
    std::vector<DecodedInput> split = ReplayBytes(row, random() % kDelay);
    ASSERT_EQ(Describe(split), Describe(whole)) << "seed " << seed << " round " << round;
    // Whatever came before, the decoder is ready for the next key.
    KeyDecoder decoder(kDelay);
    decoder.Feed(bytes, 0);
    // The bytes were fed at time 0, so this is exactly the moment at which a waiting ESC is
    // decided.
    decoder.Expire(kDelay);
    decoder.Feed("\x1b[A", kDelay);  // may end an unfinished sequence
    decoder.Feed("\x1b[B", kDelay);
    std::vector<DecodedInput> tail = Drain(decoder);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(tail.empty());
    // Only the last input is checked, since what comes before it depends on the random bytes. The
    // final Down must be read correctly whatever state they left behind.
    EXPECT_EQ(tail.back(), K(kKeyDown)) << "round " << round;
    EXPECT_TRUE(decoder.AtRest());
  }
}

TEST_F(KeyDecoderTable, CtrlCRaisesTheBreakFlag) {
  KeyDecoder decoder;
  decoder.Feed(0x03, 0);
  // The flag is already up when Feed returns; nothing has been taken from the decoder yet. A
  // program can thus notice the break while its input is still waiting.
  EXPECT_TRUE(runtime::BreakPending());
  EXPECT_TRUE(runtime::CheckBreak());
}

TEST(KeyDecoder, LoneEscIsDecidedExactlyAtTheDelay) {
  KeyDecoder decoder(25);
  decoder.Feed(0x1B, 100);
  ASSERT_TRUE(decoder.Deadline().has_value());
  // The deadline is a point in time, not a span: fed at 100 with a delay of 25, it is 125. Expire
  // at 124 leaves the ESC open, and at 125 it is decided, so the limit itself counts as passed.
  EXPECT_EQ(*decoder.Deadline(), 125);
  decoder.Expire(124);
  EXPECT_FALSE(decoder.HasOutput());
  decoder.Expire(125);
  ASSERT_TRUE(decoder.HasOutput());
  EXPECT_EQ(decoder.Take(), K(kKeyEsc));
  // Once the Esc has been decided there must be nothing to wait for, so a reader can go back to
  // waiting without a limit.
  EXPECT_FALSE(decoder.Deadline().has_value());
  EXPECT_TRUE(decoder.AtRest());
}

TEST(KeyDecoder, ByteAfterTheDelayIsNotPartOfTheEscape) {
  // The reader expires the ESC before it feeds a byte that came late.
  KeyDecoder decoder(25);
  decoder.Feed(0x1B, 0);
  // The deadline was 25, so at 30 the Esc key is settled and the two bytes that follow are
  // ordinary text. Had they come in time, the same three bytes would have been Up.
  decoder.Expire(30);
  decoder.Feed('[', 30);
  decoder.Feed('A', 30);
  EXPECT_EQ(Describe(Drain(decoder)), Describe({K(kKeyEsc), K('['), K('A')}));
}

TEST(KeyDecoder, KittyHasNoDeadline) {
  KeyDecoder decoder(25);
  decoder.set_kitty(true);
  decoder.Feed(0x1B, 0);
  // No deadline, because in this mode a bare ESC byte is always the beginning of something longer.
  // However much time Expire reports, the byte is kept waiting and no key is made from it.
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Expire(100000);
  EXPECT_FALSE(decoder.HasOutput());
}

TEST(KeyDecoder, PartialSequenceWithParametersWaitsForItsEnd) {
  KeyDecoder decoder(25);
  decoder.Feed(kCsi + "5;", 0);
  // Unlike a lone ESC, a sequence whose numbers have begun cannot be a key of its own, so there is
  // no time at which to give up on it.
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Expire(1000);
  // The rest comes a full second later and still joins what was held: together the pieces read
  // "5;5~", Ctrl-PgUp.
  decoder.Feed("5~", 1000);
  EXPECT_EQ(Describe(Drain(decoder)), Describe({K(kKeyCtrlPgUp)}));
}

struct EnvCase {
  const char* escdelay;  // nullptr: unset
  // nullptr leaves this one unset too. In the cases below its presence changes the default delay
  // from 25 to 100.
  const char* ssh_tty;
  std::int64_t expected;
};

TEST(KeyDecoder, EscDelayFromTheEnvironment) {
  // A usable ESCDELAY wins whether or not SSH_TTY is set, and 0 is usable. Text that is no number,
  // a negative number and an empty value count as unset, so "-5" with SSH_TTY present falls back
  // to 100 and not to 25.
  const EnvCase cases[] = {
      {nullptr, nullptr, 25}, {nullptr, "/dev/pts/3", 100}, {"50", nullptr, 50},       {"10", "/dev/pts/3", 10},
      {"0", nullptr, 0},      {"abc", nullptr, 25},         {"-5", "/dev/pts/3", 100}, {"", nullptr, 25},
  };
  for (const EnvCase& c : cases) {
    // Each case sets or clears both variables, so nothing is left over from the case before. The
    // last argument lets setenv replace an existing value.
    if (c.escdelay) setenv("ESCDELAY", c.escdelay, 1);
    else unsetenv("ESCDELAY");
    if (c.ssh_tty) setenv("SSH_TTY", c.ssh_tty, 1);
    else unsetenv("SSH_TTY");
    // The message swaps a null pointer for "(unset)", because writing a null char pointer to a
    // stream is undefined.
    EXPECT_EQ(EscDelayFromEnvironment(), c.expected)
        << "ESCDELAY=" << (c.escdelay ? c.escdelay : "(unset)") << " SSH_TTY=" << (c.ssh_tty ? c.ssh_tty : "(unset)");
  }
  // The environment belongs to the whole process, so tests that run later would otherwise see the
  // values of the last case.
  unsetenv("ESCDELAY");
  unsetenv("SSH_TTY");
}

TEST(KeyDecoder, APasteKeepsWhatAnyFieldCanHold) {
  KeyDecoder decoder;
  // 102400 characters, more than the decoder keeps, so that the limit is certain to be reached.
  const std::string text(100 * 1024, 'a');
  decoder.Feed("\x1b[200~" + text + "\x1b[201~", 0);
  ASSERT_TRUE(decoder.HasOutput());
  const DecodedInput paste = decoder.Take();
  EXPECT_EQ(paste.kind, Kind::kPaste);
  // The first kMaxPaste characters are kept and the rest are dropped. They must not come out as
  // typed keys either, which the HasOutput check below confirms.
  EXPECT_EQ(paste.text, std::string(KeyDecoder::kMaxPaste, 'a'));
  EXPECT_EQ(paste.value, 1);  // the rest was left out
  EXPECT_FALSE(decoder.HasOutput());
  // The end marker must be recognised even after the limit has been passed; otherwise the decoder
  // would still be inside the paste and would take later keys for its text.
  EXPECT_TRUE(decoder.AtRest());
}

}  // namespace
}  // namespace screen

#pragma once
// The key codes the key reader hands to the fields and the procedures
// (16-bit values). A printable character is its own code page 437 byte
// (32-255); the other keys have the codes below. The procedures compare with
// Esc, Enter, Backspace, Up, PgUp, Down, PgDn, Ins, Del, Ctrl-Esc,
// Ctrl-Enter, Ctrl-PgUp, Ctrl-PgDn, F5 and the printable range.

namespace screen {

inline constexpr int kFirstPrintable = 32;
inline constexpr int kLastPrintable = 255;

// Not a key: ReadKey hands out a bracketed paste as this code, and the
// field being edited takes the text with Keyboard::TakePaste(). Outside the
// key code range, so that no alert, letter or range matches it.
inline constexpr int kKeyPaste = 0x10000;
// Not a key either: a click on an item other than the highlighted one of
// the field reading keys (Keyboard::ReadKey with a MouseTarget); the field
// moves its highlight to Keyboard::mouse_item().
inline constexpr int kKeyMouse = 0x10001;

inline constexpr int kKeyEsc = 256;
inline constexpr int kKeyEnter = 257;  // also keypad Enter
inline constexpr int kKeyBackspace = 258;
inline constexpr int kKeyTab = 259;
inline constexpr int kKeyPadStar = 260;
inline constexpr int kKeyHome = 261;
inline constexpr int kKeyUp = 262;
inline constexpr int kKeyPgUp = 263;
inline constexpr int kKeyPadMinus = 264;
inline constexpr int kKeyLeft = 265;
inline constexpr int kKeyRight = 266;
inline constexpr int kKeyPadPlus = 267;
inline constexpr int kKeyEnd = 268;
inline constexpr int kKeyDown = 269;
inline constexpr int kKeyPgDn = 270;
inline constexpr int kKeyIns = 271;
inline constexpr int kKeyDel = 272;
inline constexpr int kKeyShiftEsc = 273;
inline constexpr int kKeyShiftEnter = 274;
inline constexpr int kKeyShiftBackspace = 275;
inline constexpr int kKeyShiftTab = 276;
inline constexpr int kKeyShiftPadMinus = 277;
inline constexpr int kKeyShiftPadPlus = 278;
inline constexpr int kKeyCtrlEsc = 279;
inline constexpr int kKeyCtrlEnter = 280;
inline constexpr int kKeyCtrlBackspace = 281;
inline constexpr int kKeyCtrlPrtSc = 282;
inline constexpr int kKeyCtrlHome = 283;
inline constexpr int kKeyCtrlPgUp = 284;
inline constexpr int kKeyCtrlLeft = 285;
inline constexpr int kKeyCtrlRight = 286;
inline constexpr int kKeyCtrlEnd = 287;
inline constexpr int kKeyCtrlPgDn = 288;
inline constexpr int kKeyShiftSpace = 289;
inline constexpr int kKeyCtrlSpace = 290;

// Ctrl+letter: 512 + the upper-case letter (Ctrl-A 577 ... Ctrl-Z 602).
inline constexpr int kCtrlBase = 512;
constexpr int CtrlLetter(char letter) {
  return kCtrlBase + ((letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter);
}
inline constexpr int kKeyCtrlA = CtrlLetter('A');
inline constexpr int kKeyCtrlQ = CtrlLetter('Q');
inline constexpr int kKeyCtrlZ = CtrlLetter('Z');
inline constexpr int kKeyCtrl2 = kCtrlBase + '2';             // 562
inline constexpr int kKeyCtrl6 = kCtrlBase + '6';             // 566
inline constexpr int kKeyCtrlMinus = kCtrlBase + '-';         // 557
inline constexpr int kKeyCtrlLeftBracket = kCtrlBase + '[';   // 603
inline constexpr int kKeyCtrlBackslash = kCtrlBase + '\\';    // 604
inline constexpr int kKeyCtrlRightBracket = kCtrlBase + ']';  // 605

// Alt+letter: 1024 + the upper-case letter (Alt-A 1089 ... Alt-Z 1114);
// Alt+digit: 1024 + the digit character (Alt-0 1072 ... Alt-9 1081).
inline constexpr int kAltBase = 1024;
constexpr int AltLetter(char letter) {
  return kAltBase + ((letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter);
}
constexpr int AltDigit(char digit) { return kAltBase + digit; }
inline constexpr int kKeyAltMinus = kAltBase + '-';   // 1069
inline constexpr int kKeyAltEquals = kAltBase + '=';  // 1085

// Function keys, n = 1 ... 12.
inline constexpr int kFunctionKeyCount = 12;
constexpr int FunctionKey(int n) { return 2048 + n; }       // F1 2049 ... F12 2060
constexpr int CtrlFunctionKey(int n) { return 2560 + n; }   // 2561 ... 2572
constexpr int AltFunctionKey(int n) { return 3072 + n; }    // 3073 ... 3084
constexpr int ShiftFunctionKey(int n) { return 3584 + n; }  // 3585 ... 3596
inline constexpr int kKeyF1 = FunctionKey(1);
inline constexpr int kKeyF5 = FunctionKey(5);
inline constexpr int kKeyShiftF1 = ShiftFunctionKey(1);

constexpr bool IsPrintable(int code) { return code >= kFirstPrintable && code <= kLastPrintable; }

}  // namespace screen

/*
 * Holds the one error code that the statements share and translates codes into their texts.
 * SetErrorCode overwrites the number and ErrorCode reads it without clearing it, so a code stays
 * until the next set. ErrorText does not look at the stored number; it works from its argument
 * alone, and ERROR() in the header joins the two. The text table is positional, with code n at
 * index n - 1, so inserting or removing an entry would shift the text of each code after it.
 */
#include "runtime/error_codes.h"

namespace runtime {
namespace {

// One value for the whole process, and the last writer wins. A caller that needs the code of a
// statement has to read it before another statement sets it anew.
int g_error_code = 0;

// Texts of codes 1 to 64; codes 1 to 18 are the DOS error numbers.
constexpr const char* kTexts[64] = {
    "INVALID FUNCTION NUMBER",                       // 1
    "FILE NOT FOUND",                                // 2
    "PATH NOT FOUND",                                // 3
    "TOO MANY OPEN FILES",                           // 4
    "ACCESS DENIED",                                 // 5
    "INVALID HANDLE",                                // 6
    "MEMORY CORRUPTED",                              // 7
    "INSUFFICIENT MEMORY",                           // 8
    "INVALID MEMORY BLOCK ADDRESS",                  // 9
    "INVALID ENVIRONMENT",                           // 10
    "INVALID FORMAT",                                // 11
    "INVALID ACCESS CODE",                           // 12
    "INVALID DATA",                                  // 13
    "UNKNOWN DOS ERROR",                             // 14
    "INVALID DRIVE",                                 // 15
    "CAN'T DELETE CURRENT DIRECTORY",                // 16
    "NOT SAME DEVICE",                               // 17
    "NO MORE FILES",                                 // 18
    "MODULE NOT FOUND",                              // 19
    "PROCEDURE OR FUNCTION NOT FOUND",               // 20
    "SUBSCRIPT OUT OF RANGE",                        // 21
    "INCORRECT NUMBER OF PARAMETERS",                // 22
    "DEFINED AS FUNCTION IN BINARY MODULE",          // 23
    "DEFINED AS PROCEDURE IN BINARY MODULE",         // 24
    "EXTERNAL PARAMETER NOT PASSED",                 // 25
    "FLOATING POINT EXCEPTION ERROR",                // 26
    "DATA FILE DOES NOT MATCH PROGRAM",              // 27
    "",                                              // 28
    "RETURN LOCATION WOULD BE OVERLAID",             // 29
    "ENTRY NOT FOUND",                               // 30
    "ENTRY NOT AVAILABLE",                           // 31
    "FILE IS ALREADY LOCKED",                        // 32
    "RECORD NOT AVAILABLE",                          // 33
    "END OF FILE",                                   // 34
    "RECORD NOT FOUND",                              // 35
    "INVALID DATA FILE",                             // 36
    "FILE NOT OPEN",                                 // 37
    "INVALID KEY FILE",                              // 38
    "TOO MANY KEYS",                                 // 39
    "CREATES DUPLICATE KEY",                         // 40
    "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",  // 41
    "INVALID KEY DECLARATION",                       // 42
    "RECORD IS ALREADY HELD",                        // 43
    "INVALID RUNTIME PROGRAM",                       // 44
    "INVALID FILENAME",                              // 45
    "KEY FILE MUST BE REBUILT",                      // 46
    "INVALID RECORD DECLARATION",                    // 47
    ".SYM FILE NOT FOUND",                           // 48
    "UNABLE TO LOG TRANSACTION",                     // 49
    "MISSING RETURN",                                // 50
    "FILE ALREADY OPEN",                             // 51
    " HAS COMPILE ERRORS",                           // 52
    "INVALID RUNTIME FILE",                          // 53
    "NO CREATE ATTRIBUTE",                           // 54
    "FILE MUST BE SHARED",                           // 55
    "KEY AND FILE MISMATCH",                         // 56
    "EXTERNAL PARAMETER TYPE MISMATCH",              // 57
    "NO OPEN SCREEN",                                // 58
    "LOGOUT ALREADY ACTIVE",                         // 59
    "INVALID MEMO FILE",                             // 60
    "EXTERNAL PARAMETER EXPECTED",                   // 61
    "ASK/ACCEPT IN IDLE PROCEDURE",                  // 62
    "EXCLUSIVE ACCESS REQUIRED",                     // 63
    "SHARING VIOLATION",                             // 64
};

}  // namespace

int ErrorCode() { return g_error_code; }
// Stores the number as given, with no range check; codes outside the table, such as 999 or 1008,
// are valid here and are sorted out when a text is asked for.
void SetErrorCode(int code) { g_error_code = code; }

// The views returned point at string literals, so they stay valid for the whole run and may be
// kept without copying.
std::string_view ErrorText(int code) {
  if (code == 0) return "";
  // The bounds guard the array and have to change together with its size. Code 2 reads index 1,
  // "FILE NOT FOUND"; code 64 reads index 63, the last entry.
  if (code >= 1 && code <= 64) return kTexts[code - 1];
  // Negative codes and those above 64 end here, 999 and 1008 included. The halt report wants other
  // words for these two, so it tests for them before it calls this function.
  return "UNKNOWN ERROR";
}

}  // namespace runtime

#pragma once
// The error code: one word shared by every file and memory-table statement.
// Every statement sets it to 0 first, then to the code of a condition the
// caller may handle. ERRORCODE() and ERROR() read it.

#include <string_view>

namespace runtime {

// Codes the engines set (the full table is in error_codes.cpp).
enum ErrorCodes : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInsufficientMemory = 8,
  kFloatingPointError = 26,
  kEntryNotFound = 30,
  kEntryNotAvailable = 31,
  kRecordNotAvailable = 33,
  kEndOfFile = 34,
  kRecordNotFound = 35,
  kInvalidDataFile = 36,
  kFileNotOpen = 37,
  kInvalidKeyFile = 38,
  kCreatesDuplicateKey = 40,
  kInvalidFilename = 45,
  kKeyFileMustBeRebuilt = 46,
  kInvalidRecordDeclaration = 47,
  kFileAlreadyOpen = 51,
  kNoCreateAttribute = 54,
  kNoOpenScreen = 58,
  kLogoutAlreadyActive = 59,
  kInvalidMemoFile = 60,
  kSharingViolation = 64,
  kCallerText = 999,      // the halt report shows the caller's text
  kInternalError = 1008,  // ** INTERNAL ERROR ** (and any code of 65 or more)
};

int ErrorCode();
void SetErrorCode(int code);

// "" for 0, the table's text for 1 to 64, "UNKNOWN ERROR" for any other code.
std::string_view ErrorText(int code);

// ERRORCODE() and ERROR() as the procedures write them.
inline int ERRORCODE() { return ErrorCode(); }
inline std::string_view ERROR() { return ErrorText(ErrorCode()); }

}  // namespace runtime

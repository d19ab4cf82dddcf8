#include "app/form_request.h"

#include <string_view>

#include "app/program_state.h"
#include "runtime/error_codes.h"
#include "screen/stop_report.h"
#include "storage/file_statements.h"

namespace app {

void SetRequestMessage() {
  switch (Program().request) {
    case kRequestAdd: SetMessage("Record will be Added"); break;
    case kRequestChange: SetMessage("Record will be Changed"); break;
    case kRequestDelete: SetMessage("Press Enter to Delete"); break;
    default: break;
  }
}

void WriteByRequest(storage::FileState& file) {
  switch (Program().request) {
    case kRequestAdd: storage::Add(file); break;
    case kRequestChange: storage::Put(file); break;
    case kRequestDelete: storage::Delete(file); break;
    default: runtime::SetErrorCode(runtime::kNoError); break;
  }
  const std::string_view error = runtime::ERROR();
  if (!error.empty()) {
    screen::Stop(error);
    return;
  }
  Program().request = kRequestWritten;
}

}  // namespace app

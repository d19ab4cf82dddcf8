#include "app/commands.h"

namespace app {
namespace {

constexpr runtime::LongCommand kCommands[] = {
    {"check", "[DIR]", "checks the files in DIR (default: here), writes nothing",
     CheckCommand},
    {"repair", "[DIR]", "backs up, then mends the files in DIR", RepairCommand},
};

}  // namespace

const std::span<const runtime::LongCommand> kLongCommands(kCommands);

}  // namespace app

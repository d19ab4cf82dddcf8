/*
 * Hands the visitor the menu and about screens, then builds the list, lookup and form screens one
 * at a time and passes each on.
 */
#include "app/program_screens.h"

#include <cstdint>

#include "app/code_form.h"
#include "app/code_list.h"
#include "app/menu_procedure.h"
#include "app/video_form.h"
#include "app/video_list.h"
#include "storage/schema/declarations.h"

namespace app {

void ForEachProgramScreen(const std::function<void(const screen::ScreenDefinition&)>& visit) {
  visit(MainScreen());
  visit(ListTablesScreen());
  visit(TypeTablesScreen());
  visit(AboutScreen());
  // Counts on the eight list keys having consecutive values from BYINDEX to BYDIRECTOR.
  for (int k = storage::vid::BYINDEX; k <= storage::vid::BYDIRECTOR; ++k) {
    int32_t bar_row = 1;
    ListElements elements;
    visit(BuildListScreen(ListTable(static_cast<storage::vid::Key>(k)), &bar_row, &elements));
  }
  // The builders ask for this pointer; the walk itself never reads the value.
  int message_line = 0;
  visit(BuildVideoFormScreen(&message_line));
  int32_t bar_row = 1;
  visit(BuildLookupScreen(&bar_row).definition);
  for (char table : {'A', 'B', 'C', 'D'}) {
    visit(BuildCodeTableListScreen(CodeTableListOf(table), &bar_row).definition);
    visit(BuildCodeFormScreen(CodeFormOf(table), &message_line));
  }
}

}  // namespace app

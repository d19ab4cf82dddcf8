#pragma once
// Every procedure of the system. A procedure has no parameters and no
// result: the procedures talk only through the globals and record buffers
// of app/program_state.h. A caller waits until the procedure it called
// returns; each screen procedure opens exactly one screen, which closes
// when it returns.
//
//   REELKPR            the start procedure, called once by the run-time
//     MAIN             the main menu
//       LISTTABLES     the display-tables menu
//         BYINDEX ... BYDIRECTOR   the eight video lists
//           ADD_VIDEO  the video record form
//             LISTTABLE  the code lookup list (F5)
//       TYPETABLES     the type-tables menu
//         LISTGENRE ... LISTIMAGE  the four code table lists
//           ADD_GENRE ... ADD_IMAGE  their forms
//       ABOUT          the about screen
//
// A menu item names the procedure it calls through a pointer in its
// menu's item table (app/main_menu.cpp, app/list_tables.cpp,
// app/type_tables.cpp).

namespace app {

using Procedure = void (*)();

// Calls `procedure` and waits for it to return; nullptr returns at once.
inline void Call(Procedure procedure) {
  if (procedure != nullptr) procedure();
}

void REELKPR();
void MAIN();
void LISTTABLES();
void TYPETABLES();
void ABOUT();

void BYINDEX();
void BYTITLE();
void BYMPAA();
void BYGENRE();
void BYSTARRING();
void BYCOSTAR();
void BYPRODUCER();
void BYDIRECTOR();

void ADD_VIDEO();
void LISTTABLE();

void LISTGENRE();
void LISTMEDIA();
void LISTSOUND();
void LISTIMAGE();

void ADD_GENRE();
void ADD_MEDIA();
void ADD_SOUND();
void ADD_IMAGE();

}  // namespace app

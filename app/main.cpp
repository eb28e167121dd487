// The desktop application's entry: one application object, started by the
// platform.
#include "app/zelnor_app.h"

CZelnorApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }

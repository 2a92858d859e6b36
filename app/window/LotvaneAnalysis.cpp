#include "LotvaneApplication_u.h"
#include "Main_U.h"
#include "MessageSinks_u.h"
#include "ProjectUnits_u.h"

int main(int argc, char** argv) {
  StartProjectUnits();
  int status = 0;
  {
    TLotvaneApplication app(argc, argv);
    InstallMessageBoxSink();
    {
      TMainForm form;
      form.show();
      form.OfferRecovery();
      form.LoadPaths(app.arguments().mid(1));
      status = app.exec();
    }
    // The lifetime report may warn in a message box: the application is still here.
    StopProjectUnits();
    RemoveMessageBoxSink();
  }
  return status;
}

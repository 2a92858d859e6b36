// Message boxes for the texts the core hands to its sink: failed assertions
// (no caption) and the lifetime report's warning at program end.
#pragma once

// Every ShowMessageBox of the core becomes a modal box with an OK button.
void InstallMessageBoxSink();
// Back to standard error, for the time after the application object is gone.
void RemoveMessageBoxSink();

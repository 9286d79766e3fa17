// Connects the report core to the windows of this library: the preview window, its status
// text, the password prompt, the progress window, the printer choice and printing (with the
// print dialog first when the report's PrintOptions.ShowDialog is set).
#pragma once

// Installs every hook; calling it again changes nothing.
void rptInstallReportOutput();

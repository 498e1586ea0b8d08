// SIGTERM and SIGHUP (a logout, a shutdown, a kill) end the program as a
// close from inside it does. The handler only writes the signal's number
// to a pipe; the event loop reads it and closes, asking nobody.
#pragma once

// Installs the handlers once; the descriptor to watch for reading, -1 when
// they could not be installed.
int InstallEndSignals();
// Empties the pipe; the last signal read, 0 when none was there.
int ReadEndSignals(int fd);

// Set once such an end began: nobody is there to answer a question, so
// none is asked; a box's default answer holds.
bool EndingUnattended();
void SetEndingUnattended(bool ending);

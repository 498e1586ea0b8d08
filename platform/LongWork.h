// Long work runs while a status box shows or a wait idles: it pumps events
// while it holds the document and its engine, so the shell lets no command,
// tick or close in until it ends. The sinks that pump keep the count.
#pragma once

bool LongWorkRunning();
void BeginLongWork();
void EndLongWork();

class CLongWorkScope {
public:
    CLongWorkScope() { BeginLongWork(); }
    ~CLongWorkScope() { EndLongWork(); }
    CLongWorkScope(const CLongWorkScope&) = delete;
    CLongWorkScope& operator=(const CLongWorkScope&) = delete;
};

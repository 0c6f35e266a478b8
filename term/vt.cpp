#include "term/vt.h"

// Placeholder until the engine lands: a VT session shows nothing.
void VtReset(TermSession *session)
{
    ZeroMemory(&session->vtModes, sizeof session->vtModes);
}

void VtFeedByte(TermSession *session, BYTE value)
{
}

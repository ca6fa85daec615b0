#pragma once
// The image view's own cursors.

// Registers the view's cursors 1778 .. 1817 from the resources "IECURSOR_<id>" (PNG files) in the
// screen's cursor list; ids without a file are left to the host's stock shapes. The first view
// runs it; call it again after moving the resource folder.
void IELoadViewCursors();
// The same, the first time only (every view's constructor).
void IELoadViewCursorsOnce();

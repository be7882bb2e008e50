#pragma once
// Where the programs' windows open: the main windows, the host manager and the About box open
// centred on the screen they are on, whatever their owner window's place.

class QWidget;

// Moves the window so that its frame (its outer size, as far as the platform knows it yet) is
// centred in the available area of its screen (the primary screen when it has none yet).
void CentreOnScreen(QWidget& window);

// The query window's account panel ("刷 新", "购买点数") and its Excel link label.
#pragma once

namespace zelvar {

class frmquery;

// Connects Command1 (refresh), Command2 (buy points) and Label13 (Excel page) of the
// query window to their handlers. Called once when the sign-in opens the query window.
void connectAccountPanel(frmquery &window);

// The refresh of the point balance (Command1_Click of the query window).
void refreshPoints(frmquery &window);

} // namespace zelvar

// Qt's own texts (message box buttons, file dialogs) in Chinese, like the rest of the interface.
#pragma once

namespace zelvar {

// Loads Qt's zh_CN translation whatever the user's locale and installs it for the rest of the
// run. False when the translation file is not there (Qt's texts then stay English).
bool installChineseQtTexts();

} // namespace zelvar

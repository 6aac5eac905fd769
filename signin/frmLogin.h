// The sign-in window, the program's first window.
#pragma once

#include "window/frmquery.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace zelvar {

namespace Ui {
class frmLogin;
}

// Create it on the heap: it deletes itself when closed, after an accepted sign-in or by the user.
class frmLogin : public QWidget {
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);
    ~frmLogin() override;

    // The query window opened by the accepted sign-in; null before it (and once it is closed).
    frmquery *queryWindow() const;

    // The remembered password is still awaited from the secret store.
    bool rememberedPasswordPending() const { return m_passwordPending; }

signals:
    // An accepted sign-in opened this query window; the sign-in window is closing.
    void signedIn(zelvar::frmquery *window);
    // The secret store answered (or gave up); the password box holds what it will be signed in with.
    void rememberedPasswordArrived();

public slots:
    void mobile_Change();   // the number check, on every change of the number box
    void cmdOK_Click();     // "登 录": remember the boxes, sign in
    void Command2_Click();  // "说 明": instructions page
    void Command1_Click();  // "官 网": home page
    void cmdCancel_Click(); // "注 册": sign-up page

protected:
    void changeEvent(QEvent *event) override;                   // follows font changes
    bool eventFilter(QObject *watched, QEvent *event) override; // the first frame is out

private:
    void Form_Load(); // once, before the window is first shown
    void nameControls();
    void applyFontSizes();
    void askStoreForPassword();
    void rememberedPasswordAnswered(const QString &password);
    void waitForRememberedPassword();

    std::unique_ptr<Ui::frmLogin> m_ui;
    QPointer<frmquery> m_queryWindow;
    bool m_passwordPending = false;
    bool m_storeAsked = false;
    bool m_passwordTouched = false; // the password box changed while the store was asked
    QMetaObject::Connection m_passwordEdits;
    bool m_signingIn = false;
};

} // namespace zelvar

// The query window: account panel, batch settings, batch log and single query.
#pragma once

#include <QWidget>
#include <memory>

namespace zelvar {

namespace Ui {
class frmquery;
}

class frmquery : public QWidget {
    Q_OBJECT
public:
    explicit frmquery(QWidget *parent = nullptr);
    ~frmquery() override;

    // The window's controls, by their own names (Label9, Text5, List1, Option1, Command5, ...).
    // Include "ui_frmquery.h" to use them.
    Ui::frmquery &form();

public slots:
    void Command3_Click(); // import an item file
    void Command4_Click(); // single query
    void Command5_Click(); // start a batch run
    void Text5_Change();   // delay check, on every change of Text5, typed or set from code

private:
    std::unique_ptr<Ui::frmquery> ui_;

    // ---- Members added by the import, query, batch and pacing code go below. ----
    QString m_lastImportFolder; // folder of the last file imported in this run; empty before
};

} // namespace zelvar

// The query window: account panel, batch settings, batch log and single query.
#pragma once

#include "lookup/LookupKind.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QRadioButton;
class QEvent;

namespace zelvar {

namespace Ui {
class frmquery;
}
class ExportJob;

// Its controls (Label9, Text5, List1, Option1, Command5, ...) are its own; others reach them
// through the members and signals below, tests by their object names.
class frmquery : public QWidget {
    Q_OBJECT
public:
    explicit frmquery(QWidget *parent = nullptr);
    ~frmquery() override;

    // The account panel: the user's name (Label9) and point balance (Label10).
    void setAccount(const QString &name, const QString &points);
    void setPoints(const QString &points);
    // The kind whose option button is set; none when no option is.
    std::optional<LookupKind> selectedKind() const;

public slots:
    void Command3_Click(); // import an item file
    void Command4_Click(); // single query
    void Command5_Click(); // start a batch run
    void Command7_Click(); // export a result file to an Excel workbook
    void Text5_Change();   // delay check, on every change of Text5, typed or set from code

signals:
    // The account panel's buttons and link, handled by whoever opened the window.
    void refreshClicked();   // Command1, "刷 新"
    void buyPointsClicked(); // Command2, "购买点数"
    void excelLinkClicked(); // Label13

protected:
    void changeEvent(QEvent *event) override; // follows palette and font changes

private:
    void makeKindOptions(); // one option button per row of the table of kinds
    QRadioButton *optionOf(LookupKind kind) const;
    void applyColours();   // the text colours, readable on this palette
    void applyFontSizes(); // the sizes that follow the text they must hold
    void nameControls();   // spoken names and captions for screen readers
    void tabToCheckedOption();
    void exportFinished(); // the export's message, and the button again

    std::unique_ptr<Ui::frmquery> m_ui;
    std::vector<QRadioButton *> m_options; // by LookupKind, as the table's rows
    QString m_lastImportFolder;            // folder of the last file imported in this run; empty before
    std::unique_ptr<ExportJob> m_export;   // the export under way, if any
};

} // namespace zelvar

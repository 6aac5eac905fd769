// The import's rules on text: line ends, blanks, the proposed result name, and the kind guessed
// from the first item.
#pragma once

#include "lookup/LookupKind.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zelvar {

inline const QString kImportTitle = QStringLiteral("请选择文件");
inline const QString kImportFilter = QStringLiteral("文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*");
inline const QString kSaveTitle = QStringLiteral("保存文件到");
inline const QString kSaveFilter = QStringLiteral("*.txt");

// CR LF, CR alone and LF alone each end a line; a last line without a line end is a line
// too, and a line end at the very end adds no empty line.
QStringList splitLines(const QString &text);

// Removes U+0020 only: tabs and full-width spaces stay.
QString removeBlanks(QString line);

// The text after the last "/" or "\" (all of it when there is none).
QString fileNameOf(const QString &path);
// "查询结果_" + the imported file's name.
QString proposedResultName(const QString &importPath);

struct KindGuess {
    std::optional<LookupKind> kind; // none: leave the options as they are
    QString message;
};

// The kind whose shape the first item has (a dot wins over the length; see kindByImportShape),
// and the message that says which kind the program took.
KindGuess detectKind(const QString &firstItem);

} // namespace zelvar

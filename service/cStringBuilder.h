// The growable text buffer that collects one JSON string value.
#pragma once

#include <QString>
#include <QStringView>

namespace zelvar {

// Capacity rises in whole kChunkSize steps, so a long value is copied a few times rather than
// once per character. The first characters are kept in a small inline buffer: a short value
// costs no heap block until toString hands it out as a QString.
class cStringBuilder {
public:
    static constexpr qsizetype kChunkSize = 8192;

    void Append(QStringView text);
    QString toString() const;

    qsizetype Length() const { return m_length; }
    qsizetype Capacity() const { return m_capacity; }

private:
    static constexpr qsizetype kInlineSize = 128;

    qsizetype m_length = 0;
    qsizetype m_capacity = 0;
    char16_t m_inline[kInlineSize];
    QString m_buffer; // the whole capacity, blank-filled beyond the used part, once outgrown
};

} // namespace zelvar

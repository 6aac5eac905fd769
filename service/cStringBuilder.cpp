// cStringBuilder: whole-chunk growth, inline storage for short texts.
#include "service/cStringBuilder.h"

#include <algorithm>

namespace zelvar {

void cStringBuilder::Append(QStringView text)
{
    const qsizetype needed = m_length + text.size();
    if (needed > m_capacity) {
        // Rounds the shortfall up to whole chunks: at capacity 8192, a need of 8193 takes one
        // step, to 16384.
        const qsizetype steps = (needed - m_capacity + kChunkSize - 1) / kChunkSize;
        m_capacity += steps * kChunkSize;
        if (!m_buffer.isEmpty())
            m_buffer.resize(m_capacity, u' ');
    }
    // An empty m_buffer means the text is still inline. With 120 units held, 20 more pass 128, so
    // the 120 move to a block of the capacity set above.
    if (needed > kInlineSize && m_buffer.isEmpty()) {
        m_buffer = QString(m_capacity, u' ');
        std::copy_n(m_inline, m_length, reinterpret_cast<char16_t *>(m_buffer.data()));
    }

    // Taken only after the growth, which may move the buffer.
    char16_t *dest = m_buffer.isEmpty() ? m_inline : reinterpret_cast<char16_t *>(m_buffer.data());
    std::copy_n(text.utf16(), text.size(), dest + m_length);
    m_length = needed;
}

QString cStringBuilder::toString() const
{
    if (m_length == 0)
        return QString();
    if (m_buffer.isEmpty())
        return QString(reinterpret_cast<const QChar *>(m_inline), m_length);
    return m_buffer.left(m_length);
}

} // namespace zelvar

// Cuts a stream of text, fed in pieces, into lines: CR LF, CR alone and LF alone each end a
// line, and a last line without a line end is a line too.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace zelvar {

// Unit is char (bytes of a narrow text) or char16_t (UTF-16). For every line, in order, it
// calls onLine(start, length): `length` is the whole line's length in units, `start` its first
// units, at most `keepUnits` of them, so a line of any length costs bounded memory. A line end
// at the very end adds no empty line.
template <class Unit, class OnLine> class LineSplitter {
public:
    LineSplitter(qsizetype keepUnits, OnLine onLine) : m_keep(keepUnits), m_onLine(onLine) {}

    void feed(const Unit *data, qsizetype size)
    {
        const Unit *p = data;
        const Unit *const end = data + size;
        if (m_afterCr && p < end) {
            m_afterCr = false;
            if (*p == Unit('\n'))
                ++p; // the LF of a CR LF cut between two pieces
        }
        LineEnds ends(p, end);
        while (p < end) {
            const Unit *lineEnd = ends.next(p);
            const qsizetype length = lineEnd - p;
            if (lineEnd == end) { // the line goes on in the next piece
                hold(p, length);
                break;
            }
            if (m_open) {
                hold(p, length);
                emitHeld();
            } else {
                m_onLine(std::basic_string_view<Unit>(p, std::min(length, m_keep)), length);
            }
            p = lineEnd + 1;
            if (*lineEnd == Unit('\r')) {
                if (p == end)
                    m_afterCr = true;
                else if (*p == Unit('\n'))
                    ++p;
            }
        }
    }

    // The last line, when the text does not end with a line end.
    void finish()
    {
        if (m_open)
            emitHeld();
        m_afterCr = false;
    }

private:
    // Finds the next CR or LF. For bytes it runs on memchr, which matters at hundreds of
    // megabytes; each search result is kept until the scan has passed it.
    class LineEnds {
    public:
        LineEnds(const Unit *begin, const Unit *end)
            : m_end(end), m_cr(find(begin, Unit('\r'))), m_lf(find(begin, Unit('\n')))
        {
        }
        const Unit *next(const Unit *from)
        {
            if (m_cr < from)
                m_cr = find(from, Unit('\r'));
            if (m_lf < from)
                m_lf = find(from, Unit('\n'));
            return std::min(m_cr, m_lf);
        }

    private:
        const Unit *find(const Unit *from, Unit unit) const
        {
            if constexpr (sizeof(Unit) == 1) {
                const void *hit = std::memchr(from, unit, size_t(m_end - from));
                return hit ? static_cast<const Unit *>(hit) : m_end;
            } else {
                return std::find(from, m_end, unit);
            }
        }
        const Unit *m_end;
        const Unit *m_cr;
        const Unit *m_lf;
    };

    void hold(const Unit *p, qsizetype length)
    {
        m_open = true;
        m_heldLength += length;
        const qsizetype room = m_keep - qsizetype(m_held.size());
        if (room > 0)
            m_held.append(p, size_t(std::min(room, length)));
    }

    void emitHeld()
    {
        m_onLine(std::basic_string_view<Unit>(m_held), m_heldLength);
        m_held.clear();
        m_heldLength = 0;
        m_open = false;
    }

    qsizetype m_keep;
    OnLine m_onLine;
    std::basic_string<Unit> m_held; // the start of a line that began in an earlier piece
    qsizetype m_heldLength = 0;
    bool m_open = false;    // a line has begun and not yet ended
    bool m_afterCr = false; // the last piece ended with CR
};

} // namespace zelvar

#pragma once

#include <QTest>

// What `read` gives once it has given the same for a while (four looks in a
// row, 50 ms apart, the event loop running between them), or the last it
// gave after five seconds, which the checks then judge.
template <typename Read>
auto settled(Read read)
{
    auto last = read();
    for (int same = 0, looks = 0; same < 3 && looks < 100; ++looks, QTest::qWait(50)) {
        const auto now = read();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

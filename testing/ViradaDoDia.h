#pragma once
// A test that reads today's date twice (a device's day set up at the start, a command later) fails
// when midnight falls in between: one that starts close to it waits for the new day first.
#include <QDateTime>
#include <QThread>

inline void esperaViradaSePerto(int margemSegundos = 45)
{
    const QDateTime agora = QDateTime::currentDateTime();
    const qint64 falta = agora.msecsTo(QDateTime(agora.date().addDays(1), QTime(0, 0)));
    if (falta >= 0 && falta < margemSegundos * 1000LL)
        QThread::msleep(static_cast<unsigned long>(falta) + 1000);
}

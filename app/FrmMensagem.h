#pragma once
#include <QDialog>

class QLabel;

// The single wait form with the hourglass cursor, shown between CriaMensAguarde and
// FechaMensAguarde; a second CriaMensAguarde only changes its text.
class TFrmMensagem : public QDialog
{
    Q_OBJECT
public:
    static void CriaMensAguarde(const QString &Mens);
    static void FechaMensAguarde();
    // The open wait form, or null.
    static TFrmMensagem *instancia();

    QLabel *PanelMens = nullptr;
    QLabel *Image1 = nullptr;

private:
    explicit TFrmMensagem(QWidget *parent = nullptr);
};

/*
 * Declares one class per printer family, each a set of overrides that TVURiPosPrinter calls
 * through the base class pointer. The Comando methods return bytes for the owner to send, while
 * LerStatus and LerInfo may exchange data with the printer themselves. A method a family does not
 * override behaves as in its parent, so an override missing from a class below is as telling as
 * one that is there.
 */
#pragma once
#include "device/VURiPosPrinter.h"

// The byte commands of the five receipt-printer families. Class tree: Epson and Daruma derive from
// the plain-text base; Bematech and Diebold from Epson; Elgin from Bematech.
class TVURiEscPosEpson : public TVURiPosPrinterClass
{
public:
    explicit TVURiEscPosEpson(TVURiPosPrinter *owner);
    QByteArray ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray &ACodigo) override;
    QByteArray ComandoEspacoEntreLinhas(quint8 Espacos) override;
    QByteArray ComandoPaginaCodigo(TVURiPosPaginaCodigo APagCodigo) override;
    QByteArray ComandoLogo() override;
    QByteArray ComandoGaveta(int NumGaveta = 1) override;
    void LerStatus(TVURiPosStatus &AStatus) override;
    QString LerInfo() override;

protected:
    // The QR sequence after its model command: module size, error level, store, print.
    QByteArray QrCodeSemModelo(const QByteArray &ACodigo) const;
};

// Replaces the Epson start-up sequence too; line spacing is still built by the Epson method.
class TVURiEscBematech : public TVURiEscPosEpson
{
public:
    explicit TVURiEscBematech(TVURiPosPrinter *owner);
    QByteArray ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray &ACodigo) override;
    QByteArray ComandoPaginaCodigo(TVURiPosPaginaCodigo APagCodigo) override;
    QByteArray ComandoLogo() override;
    QByteArray ComandoGaveta(int NumGaveta = 1) override;
    QByteArray ComandoInicializa() override;
    void LerStatus(TVURiPosStatus &AStatus) override;
    QString LerInfo() override;
};

// Barcodes, logo, drawer and start-up sequence are those of Bematech, so a change there also
// reaches this family.
class TVURiEscElgin : public TVURiEscBematech
{
public:
    explicit TVURiEscElgin(TVURiPosPrinter *owner);
    QByteArray ComandoQrCode(const QByteArray &ACodigo) override;
    void LerStatus(TVURiPosStatus &AStatus) override;
};

// The status question is inherited from Epson, while LerInfo gives a fixed text.
class TVURiEscDiebold : public TVURiEscPosEpson
{
public:
    explicit TVURiEscDiebold(TVURiPosPrinter *owner);
    QByteArray ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray &ACodigo) override;
    QByteArray ComandoLogo() override;
    QByteArray ComandoFonte(TVURiPosTipoFonte TipoFonte, bool Ligar) override;
    QString LerInfo() override;
};

// Does not override ComandoPaginaCodigo, so it sends no code page command and its start-up
// sequence is the line spacing alone.
class TVURiEscDaruma : public TVURiPosPrinterClass
{
public:
    explicit TVURiEscDaruma(TVURiPosPrinter *owner);
    QByteArray ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo) override;
    QByteArray ComandoQrCode(const QByteArray &ACodigo) override;
    QByteArray ComandoEspacoEntreLinhas(quint8 Espacos) override;
    QByteArray ComandoLogo() override;
    QByteArray ComandoGaveta(int NumGaveta = 1) override;
    void LerStatus(TVURiPosStatus &AStatus) override;
    QString LerInfo() override;
};

#pragma once
#include "device/VURiDevice.h"
#include "ecf/drivers/DriverKit.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Daruma's message tables and formatting codes, shared by the Daruma driver and by drivers of
// Daruma-made printers that speak another protocol.

// Error code of an answer -> message (code 21, low paper, has none: it is no error).
const DriverKit::TabelaErros &TabelaErrosDaruma();
// Extended error 1..403 (204 with a text of their own).
const DriverKit::TabelaErros &TabelaErrosEstendidosDaruma();
// The maker's error catalogue (112 codes up to 206).
const DriverKit::TabelaErros &TabelaErrosFabricanteDaruma();
// Results of the maker's library.
const DriverKit::TabelaErros &TabelaErrosBibliotecaDaruma();

// "Erro não documentado" for a code without a text.
QString DescricaoErroEstendidoDaruma(int codigo);
// "Erro não catalogado!" for a code without a text.
QString DescricaoErroECFDaruma(int codigo);
// "Erro desconhecido." for a code without a text.
QString DescricaoErroDLLDaruma(int codigo);

// The 23 control sequences removed from report texts read back from the printer.
const QList<QByteArray> &ComandosImpressaoDaruma();
// Every occurrence of each sequence deleted, the longest sequences first.
QByteArray RemoveComandosImpressaoDaruma(const QByteArray &texto);

// <e>, <n>, <s>, <c> and their closing tags; any other tag gives nothing.
QByteArray DarumaTraduzirTag(const QByteArray &ATag);
// A bar-code tag with its content as the printer's sequence; another tag leaves the content.
// `escECF`: the binary form of the printers spoken to through the ESC/ECF protocol.
QByteArray DarumaTraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo,
                                  const TVURiECFConfigBarras &Barras, bool escECF = false);

#pragma once
#include <QString>
#include <memory>
#include <vector>

// One bank's cheque form: where the printer puts each field (lines and columns as it counts them).
struct TVURiCHQModelo
{
    QString Banco;
    int LinhaValor = 0, ColunaValor = 0, LinhaExtenso1 = 0, ColunaExtenso1 = 0, LinhaExtenso2 = 0,
        ColunaExtenso2 = 0, LinhaFavorecido = 0, ColunaFavorecido = 0, LinhaLocal = 0, ColunaLocal = 0,
        ColunaDia = 0, ColunaMes = 0, ColunaAno = 0;
};

// The cheque layouts per bank, read from the section "Formato" of an INI file ("BemaFi32.ini"
// beside the program unless another is set); a missing file is created with the defaults.
class TVURiCHQModelos
{
public:
    const QString &ArquivoBemaFiINI() const { return fsArquivo; }
    void setArquivoBemaFiINI(const QString &nome);
    // Folder of the default file; the program's folder unless a test sets another.
    QString PastaPadrao;
    void CarregaModelos();
    // "1", "01" and "001" find "001"; a bank without an entry gets "000"; nullptr when neither.
    TVURiCHQModelo *AchaModeloBanco(const QString &Banco);
    int Count() const { return int(fsModelos.size()); }
    TVURiCHQModelo *Objects(int i) { return fsModelos.at(size_t(i)).get(); }
    void Add(std::unique_ptr<TVURiCHQModelo> m) { fsModelos.push_back(std::move(m)); }
    void Insert(int i, std::unique_ptr<TVURiCHQModelo> m) { fsModelos.insert(fsModelos.begin() + i, std::move(m)); }

private:
    QString arquivoPadrao() const;
    QString fsArquivo;
    std::vector<std::unique_ptr<TVURiCHQModelo>> fsModelos;
};

#pragma once
#include "device/VURiDevice.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// Vocabulary of the fiscal-printer road: exceptions, events, the small tables a driver reads from
// the printer and the consumer of the open coupon. The state and document enumerations live
// beside the device channel (device/VURiDevice.h).

// A set of document kinds: bit n is the member of position n, so every member is told apart
// (docTodos is bit 18, not the value 18).
class TVURiECFTipoDocumentoSet
{
public:
    constexpr TVURiECFTipoDocumentoSet() = default;
    constexpr TVURiECFTipoDocumentoSet(TVURiECFTipoDocumento d) : m_bits(bit(d)) {}
    constexpr TVURiECFTipoDocumentoSet(std::initializer_list<TVURiECFTipoDocumento> l)
    {
        for (TVURiECFTipoDocumento d : l)
            m_bits |= bit(d);
    }
    constexpr bool contains(TVURiECFTipoDocumento d) const { return m_bits & bit(d); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    // Empty, or nothing but docTodos: every document.
    constexpr bool todos() const { return (m_bits & ~bit(TVURiECFTipoDocumento::docTodos)) == 0; }
    constexpr quint32 bits() const { return m_bits; }
    constexpr TVURiECFTipoDocumentoSet &operator|=(TVURiECFTipoDocumentoSet o)
    {
        m_bits |= o.m_bits;
        return *this;
    }
    constexpr TVURiECFTipoDocumentoSet operator|(TVURiECFTipoDocumentoSet o) const { return fromBits(m_bits | o.m_bits); }
    constexpr bool operator==(const TVURiECFTipoDocumentoSet &) const = default;

private:
    static constexpr quint32 bit(TVURiECFTipoDocumento d) { return quint32(1) << int(d); }
    static constexpr TVURiECFTipoDocumentoSet fromBits(quint32 b)
    {
        TVURiECFTipoDocumentoSet s;
        s.m_bits = b;
        return s;
    }
    quint32 m_bits = 0;
};
constexpr TVURiECFTipoDocumentoSet operator|(TVURiECFTipoDocumento a, TVURiECFTipoDocumento b)
{
    return TVURiECFTipoDocumentoSet(a) | b;
}
// The set holding only docTodos.
constexpr TVURiECFTipoDocumentoSet docTodosSet() { return TVURiECFTipoDocumentoSet(TVURiECFTipoDocumento::docTodos); }

enum class TVURiFormMsgEstado { fmsNenhum, fmsProcessando, fmsConcluido, fmsAbortado };

// Member name of a state, shown to the operator ("estPagamento").
QString EstadoECFNome(TVURiECFEstado e);

// --- exceptions ------------------------------------------------------------------------------

class EVURiECFErro : public Exception
{
public:
    using Exception::Exception;
};
class EVURiECFCMDInvalido : public EVURiECFErro
{
public:
    using EVURiECFErro::EVURiECFErro;
};
class EVURiECFSemResposta : public EVURiECFErro
{
public:
    using EVURiECFErro::EVURiECFErro;
};
class EVURiECFSemPapel : public EVURiECFErro
{
public:
    using EVURiECFErro::EVURiECFErro;
};
class EVURiECFTimeOut : public EVURiECFErro
{
public:
    using EVURiECFErro::EVURiECFErro;
};
class EVURiECFNaoInicializado : public EVURiECFErro
{
public:
    using EVURiECFErro::EVURiECFErro;
};
class EVURiECFOcupado : public EVURiECFErro
{
public:
    using EVURiECFErro::EVURiECFErro;
};

// A list index outside the list (the platform's list-index error).
class EListError : public Exception
{
public:
    using Exception::Exception;
};

// --- events ----------------------------------------------------------------------------------

using TVURiECFMsgAguarde = std::function<void(const QString &Mensagem)>;
using TVURiECFMsgRetentar = std::function<void(const QString &Mensagem, const QString &Situacao, bool &Result)>;
using TVURiECFExibeErroEvent = std::function<void(const EVURiECFCMDInvalido &Erro)>;
using TVURiECFBobinaAdicionaLinhas = std::function<void(const QString &Linhas, const QString &Operacao)>;
using TVURiECFOnChequeEstado = std::function<void(TVURiECFCHQEstado EstadoAtual, bool &Continuar)>;
using TVURiGravarLog = std::function<void(const QByteArray &ALogLine, bool &Tratado)>;
using TNotifyEvent = std::function<void()>;

// --- owning lists ----------------------------------------------------------------------------

template <class T>
class TVURiObjectList
{
public:
    TVURiObjectList() = default;
    TVURiObjectList(const TVURiObjectList &) = delete;
    TVURiObjectList &operator=(const TVURiObjectList &) = delete;
    virtual ~TVURiObjectList() = default;

    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    T *New()
    {
        auto *item = new T();
        Add(item);
        return item;
    }
    // Takes ownership; returns the index.
    virtual int Add(T *item)
    {
        m_items.emplace_back(item);
        return Count() - 1;
    }
    void Insert(int index, T *item)
    {
        check(index, true);
        m_items.emplace(m_items.begin() + index, item);
    }
    T *GetObject(int index) const
    {
        check(index, false);
        return m_items[size_t(index)].get();
    }
    void SetObject(int index, T *item)
    {
        check(index, false);
        m_items[size_t(index)].reset(item);
    }
    T *operator[](int index) const { return GetObject(index); }
    void Delete(int index)
    {
        check(index, false);
        m_items.erase(m_items.begin() + index);
    }
    void Clear() { m_items.clear(); }

protected:
    void check(int index, bool insert) const
    {
        if (index < 0 || index > Count() || (!insert && index == Count()))
            throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    }
    std::vector<std::unique_ptr<T>> m_items;
};

// --- tables ----------------------------------------------------------------------------------

class TVURiECFAliquota
{
public:
    quint8 Sequencia = 0;
    QString Indice;
    double Aliquota = 0;
    double Total = 0;
    QChar Tipo() const { return fsTipo; }
    // Lower case folded, blank = "T"; only "T" (ICMS) and "S" (ISS).
    void setTipo(QChar value);
    void Assign(const TVURiECFAliquota &o);

private:
    QChar fsTipo = QLatin1Char('T');
};

class TVURiECFAliquotas : public TVURiObjectList<TVURiECFAliquota>
{
public:
    // Sets the item's Sequencia to its position from 1.
    int Add(TVURiECFAliquota *item) override;
};

class TVURiECFTotalizadorNaoTributado
{
public:
    QString Indice;
    double Total = 0;
    QChar Tipo() const { return fsTipo; }
    void setTipo(QChar value);
    void Assign(const TVURiECFTotalizadorNaoTributado &o);

private:
    QChar fsTipo = QLatin1Char('T');
};
using TVURiECFTotalizadoresNaoTributados = TVURiObjectList<TVURiECFTotalizadorNaoTributado>;

class TVURiECFFormaPagamento
{
public:
    QString Indice;
    QString Descricao;
    bool PermiteVinculado = true;
    double Total = 0;
    QDateTime Data;
    QString TipoDoc;
    // TipoDoc is not copied.
    void Assign(const TVURiECFFormaPagamento &o);
};

class TVURiECFFormasPagamento : public TVURiObjectList<TVURiECFFormaPagamento>
{
public:
    // By Data as yyyymmdd + trimmed Descricao, case-insensitive; stable.
    void Ordenar();
};

class TVURiECFRelatorioGerencial
{
public:
    QString Indice;
    QString Descricao;
    qint32 Contador = 0;
    void Assign(const TVURiECFRelatorioGerencial &o);
};
using TVURiECFRelatoriosGerenciais = TVURiObjectList<TVURiECFRelatorioGerencial>;

class TVURiECFComprovanteNaoFiscal
{
public:
    QString Indice;
    QString Descricao;
    bool PermiteVinculado = true;
    QString FormaPagamento;
    double Total = 0;
    qint32 Contador = 0;
    void Assign(const TVURiECFComprovanteNaoFiscal &o);
};
using TVURiECFComprovantesNaoFiscais = TVURiObjectList<TVURiECFComprovanteNaoFiscal>;

class TVURiECFUnidadeMedida
{
public:
    QString Indice;
    QString Descricao;
};
using TVURiECFUnidadesMedida = TVURiObjectList<TVURiECFUnidadeMedida>;

class TVURiECFConsumidor
{
public:
    TVURiECFConsumidor() { Zera(); }
    const QString &Nome() const { return fsNome; }
    const QString &Endereco() const { return fsEndereco; }
    const QString &Documento() const { return fsDocumento; }
    // True once sent, and also when nothing was assigned.
    bool Enviado() const { return fsEnviado || !Atribuido(); }
    void setEnviado(bool value) { fsEnviado = value; }
    bool Atribuido() const { return !fsNome.isEmpty() || !fsEndereco.isEmpty() || !fsDocumento.isEmpty(); }
    void AtribuiConsumidor(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco);
    void Zera();

private:
    QString fsNome, fsEndereco, fsDocumento;
    bool fsEnviado = false;
};

// Named values of the last answer of a protocol driver.
class TVURiInformacao
{
public:
    QString Nome;
    QVariant Valor;
    QString AsString() const { return Valor.toString(); }
    int AsInteger() const { return Valor.toInt(); }
    double AsFloat() const { return Valor.toDouble(); }
    QDate AsDate() const { return Valor.toDate(); }
    QTime AsTime() const { return Valor.toTime(); }
    QDateTime AsTimeStamp() const { return Valor.toDateTime(); }
};

class TVURiInformacoes : public TVURiObjectList<TVURiInformacao>
{
public:
    TVURiInformacao *AddField(const QString &nome, const QVariant &valor);
    // The field of that name (case-insensitive), or nullptr.
    TVURiInformacao *FindField(const QString &nome) const;
};

// Accents of the Latin-1 letters to their base letters; any other character outside printable
// ASCII (except BS, LF and CR) becomes a blank.
QString TiraAcentosECF(const QString &texto);

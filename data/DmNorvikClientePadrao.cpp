// The default consumer of the sale, copied into the library's consumer record.
#include "data/DmNorvik.h"

#include "data/DmClientes.h"
#include "data/Library.h"

// Fills gClienteCupom from the contact whose number the open configuration row holds in
// CLIENTE_PADRAO. If any link is missing, from the DmClientes module to the contact's record, it
// returns early and leaves gClienteCupom as it was.
void TDmNorvik::PreencheClientPadraoRegistro()
{
    if (!DmClientes || !CdsConfig.Active() || CdsConfig.IsEmpty())
        return;
    const Field *padrao = CdsConfig.FindField(QStringLiteral("CLIENTE_PADRAO"));
    // The order of the tests matters: the number is read only from a present, non-null field, and
    // CdsContatos only after Dados_Contato has returned true.
    if (!padrao || padrao->IsNull() || !DmClientes->Dados_Contato(padrao->AsInteger()))
        return;
    const DataSet &c = DmClientes->CdsContatos;
    auto txt = [&](const char *nome) { return c.FieldByName(QLatin1String(nome)).AsString(); };
    gClienteCupom.ID = c.FieldByName(QStringLiteral("ID")).AsInteger();
    gClienteCupom.Cliente = txt("NOME");
    gClienteCupom.Endereco = txt("ENDERECO");
    gClienteCupom.Numero = txt("NUM_END");
    gClienteCupom.Complemento = txt("COMPLEMENTO");
    gClienteCupom.Bairro = txt("BAIRRO_END");
    gClienteCupom.Cidade = txt("CIDADE_END");
    gClienteCupom.UF = txt("UF_END");
    gClienteCupom.Cep = txt("CEP_END");
    gClienteCupom.CPF = txt("CNPJ_CPF");
    gClienteCupom.Identidade = txt("INSC_RG");
}

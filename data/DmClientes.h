#pragma once
#include "data/ClientDataSet.h"

#include <QString>

// The people the counter deals with: contacts (customers and suppliers), their additional
// contact persons, the known addresses, the IBGE state and municipality codes, the employees and
// the users. Employees and users are only read here.
class TDmClientes
{
public:
    // The money mask of the contacts' and employees' amounts; empty: DmNorvik->PAFECF->gMascaraDec.
    explicit TDmClientes(const QString &mascaraDec = QString());
    ~TDmClientes();
    TDmClientes(const TDmClientes &) = delete;
    TDmClientes &operator=(const TDmClientes &) = delete;

    ClientDataSet CdsContatos, CdsContatosADC, CdsEndereco, CdsUF, CdsCodCidade;
    // Read only: this program adds, changes and removes no employee and no user.
    SqlQuery CdsFuncionarios, CdsUsuarios;

    bool Dados_Contato(int fID);
    bool Dados_ContatoADC(int fID);
    bool Dados_Endereco(const QString &fCep);
    bool Dados_Endereco(const QString &fCep, const QString &fRua);
    // The 7-digit IBGE code: with ValidarCidade the municipality is found by its last five digits.
    bool Dados_CodCidade(const QString &pNome, bool ValidarCidade = true);
    bool Dados_UF();
    bool Dados_Funcionario();
    // fUsuario is compared with upper(usuarios.usuario): callers pass the typed name in upper case.
    bool Dados_Usuarios(const QString &fUsuario);

    // Adds a main address to the known addresses unless that postal code and street are there.
    void Grava_Endereco(const QString &fCep, const QString &fEnd, const QString &fBairro, const QString &fCidade,
                        const QString &fUF);
};

extern TDmClientes *DmClientes;

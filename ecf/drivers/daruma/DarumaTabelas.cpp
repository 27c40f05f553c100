/*
 * Supplies the fixed data of the driver: four tables from numeric code to message, the control
 * sequences that a printer mixes into its texts, and the sequences that formatting and bar-code
 * tags turn into. Each table is a function-local static, built on the first call and handed out by
 * reference, so the functions keep no state that changes. The table accessors give the bare table,
 * whose Texto is empty for an unknown code, and the three Descricao functions put a fallback text
 * over it. Removal of control sequences works on a private copy of the shared list, and the tag
 * functions build their bytes afresh on each call.
 */
#include "ecf/drivers/daruma/DarumaTabelas.h"
#include <algorithm>

// The printers' own texts, as the makers write them (their spelling kept).

const DriverKit::TabelaErros &TabelaErrosDaruma()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. Gaps in the numbering are expected: EnviaComandoDaruma gives a code without a row
    // a general text with its number. Codes 35 and 99, which the sender tries again, are such
    // codes and reach the log in that form.
    static const DriverKit::TabelaErros t = {
        {1, "Comando disponível somente em modo de Intervenção Técnica"},
        {2, "Erro gravando memória fiscal"},
        {3, "Memória fiscal esgotada"},
        {4, "Erro no relógio interno"},
        {5, "Falha mecânica"},
        {6, "Erro lendo memória fiscal"},
        {10, "Documento sendo emitido"},
        {11, "Documento não foi aberto"},
        {12, "Não existe documento a cancelar"},
        {13, "Erro nos parâmetros: Não numérico"},
        {14, "Não há memória disponível para esta operação"},
        {15, "Item a cancelar não encontrado"},
        {16, "Erro de sintaxe no comando"},
        {17, "Numeric overflow"},
        {18, "Totalizador Tributário selecionado não possui aliquota definida"},
        {19, "Memória fiscal vazia"},
        {22, "Redução Z já foi emitida. ECF Bloqueado ate 00:00"},
        {23, "Redução Z do dia anterior ainda pendente Efetue uma Redução Z."},
        {24, "Valor de desconto ou acrescimo inválido"},
        {25, "Caracter inválido nos Parâmetros"},
        {30, "Comprovante NÃO Fiscal inválido ou não programado"},
        {38, "Forma de pagamento selecionada não é‚ válida"},
        {39, "Erro na sequência de fechamento do cupom fiscal"},
        {41, "Data inválida. Data fornecida é inferior à última gravada na Memória Fiscal"},
        {42, "Leitura X inicial ainda não foi emitida"},
        {43, "Não pode mais emitir CNF Vinculado solicitado"},
        {50, "Sem Papel"},
        {61, "Queda de energia durante a emissão do Cupom Fiscal"},
        {84, "Impressora não está respondendo"},
    };
    return t;
}

const DriverKit::TabelaErros &TabelaErrosEstendidosDaruma()
{
    // The numbers are the ones the printer sends as a second, finer code beside the main one, so
    // they must not be mixed with the rows of TabelaErrosDaruma: 22 here is an absence of data,
    // while 22 there is a Z reduction already made. The numbering has holes, 180 to 183 and 200 to
    // 300 among them. Code 72 also matters to EnviaComandoDaruma, which treats it as the end of
    // the paper.
    static const DriverKit::TabelaErros t = {
        {1, "ECF com falha mecânica"},
        {2, "MF não conectada"},
        {3, "MFD não conectada"},
        {4, "MFD esgotada"},
        {5, "Erro na comunicação com a MF"},
        {6, "Erro na comunicação com a MFD"},
        {7, "MF não inicializada"},
        {8, "MFD não inicializada"},
        {9, "MFD já inicializada"},
        {10, "MFD foi substituída"},
        {11, "MFD já cadastrada"},
        {12, "Erro na inicialização da MFD"},
        {13, "Faltam parâmetros de inicialização na MF"},
        {14, "Comando não suportado"},
        {15, "Superaquecimento da cabeça de impressão"},
        {16, "Perda de dados da MT"},
        {17, "Operação habilitada apenas em MIT"},
        {18, "Operação habilitada apenas em modo fiscal"},
        {19, "Data inexistente"},
        {20, "Data inferior ao do último documento"},
        {21, "Intervalo inconsistente"},
        {22, "Não existem dados"},
        {23, "Clichê de formato inválido"},
        {24, "Erro no verificador da comunicação"},
        {25, "Senha incorreta"},
        {26, "Número de decimais para quantidade inválido"},
        {27, "Número de decimais para valor unitário inválido"},
        {28, "Tipo de impressão de FD inválido"},
        {29, "Caracter não estampável"},
        {30, "Caracter não estampável ou em branco"},
        {31, "Caracteres não podem ser repetidos"},
        {32, "Limite de itens atingido"},
        {33, "Todos os totalizadores fiscais já estão programados"},
        {34, "Totalizador fiscal já programado"},
        {35, "Todos os totalizadores não fiscais já estão programados"},
        {36, "Totalizador não fiscal já programado"},
        {37, "Todos os relatórios gerenciais já estão programados"},
        {38, "Relatório gerencial já programado"},
        {39, "Meio de pagamento já programado"},
        {40, "Índice inválido"},
        {41, "Índice do meio de pagamento inválido"},
        {42, "Erro gravando número de decimais na MF"},
        {43, "Erro gravando moeda na MF"},
        {44, "Erro gravando símbolos de decodificação do GT na MF"},
        {45, "Erro gravando número de fabricação da MFD na MF"},
        {46, "Erro gravando usuário na MF"},
        {47, "Erro gravando GT do usuário anterior na MF"},
        {48, "Erro gravando registro de marcação na MF"},
        {49, "Erro gravando CRO na MF"},
        {50, "Erro gravando impressão de FD na MF"},
        {51, "Campo em branco ou zero não permitido"},
        {52, "Campo reservado a gravação da moeda na MF esgotado"},
        {53, "Campo reservado a gravação da tabela de GT na MF esgo"},
        {54, "Campo reservado a gravação do NS da MFD na MF esgo"},
        {55, "Campo reservado a gravação de usuário na MF esgotado"},
        {56, "CNPJ inválido"},
        {57, "CRZ e CRO em zero"},
        {58, "Intervalo invertido"},
        {59, "Utilize apenas 0 ou 1"},
        {60, "Configuração permitida apenas imediatamente a RZ"},
        {61, "Símbolo gráfico inválido"},
        {62, "Falta pelo menos 1 campo no nome da moeda para chequ"},
        {63, "Código supera o valor 255"},
        {64, "Utilize valores entre 25 e 80"},
        {65, "Utilize valores entre 1 e 15"},
        {66, "Utilize valores entre 0 e 7250"},
        {67, "Data informada não coincide com a data do ECF"},
        {68, "Deve ajustar o relógio ( utilize o comando [FS] M <200> )"},
        {69, "Erro ao ajustar o relógio"},
        {70, "Capacidade da MF esgotada"},
        {71, "Versão do SB gravado na MF incorreta"},
        {72, "Fim do papel"},
        {73, "Nenhum usuário programado"},
        {74, "Utilize apenas dígitos numéricos"},
        {75, "Campo não pode estar em zero"},
        {76, "Campo não pode estar em branco"},
        {77, "Valor da operação não pode ser zero"},
        {78, "CF aberto"},
        {79, "CNF aberto"},
        {80, "CCD aberto"},
        {81, "RG aberto"},
        {82, "CF não aberto"},
        {83, "CNF não aberto"},
        {84, "CCD não aberto"},
        {85, "RG não aberto"},
        {86, "CCD ou RG não aberto"},
        {87, "Documento já totalizado"},
        {88, "RZ do movimento anterior pendente"},
        {89, "Já emitiu RZ de hoje"},
        {90, "Totalizador sem alíquota programada"},
        {91, "Campo de código ausente"},
        {92, "Campo de descrição ausente"},
        {93, "VU ou quantidade em zero"},
        {94, "Item ainda não vendido"},
        {95, "Desconto ou acréscimo não pode ser zero"},
        {96, "Item já possui desconto ou acréscimo"},
        {97, "Ítem cancelado"},
        {98, "Operação inibida por configuração"},
        {99, "Opção não suportada"},
        {100, "Desconto ou acréscimo supera valor bruto"},
        {101, "Desconto ou acréscimo final de valor zero"},
        {102, "Valor bruto zero"},
        {103, "Overflow no valor do item"},
        {104, "Overflou no valor do desconto ou acréscimo"},
        {105, "Overflow na capacidade do documento"},
        {106, "Overflow na capacidade do totalizador"},
        {107, "Item não possui desconto"},
        {108, "Item já possui desconto"},
        {109, "Quantidade possui mais de 2 decimais"},
        {110, "Valor unitário possui mais de 2 decimais"},
        {111, "Quantidade a cancelar deve ser inferior a total"},
        {112, "Campo de descrição deste item não mais presente na MT"},
        {113, "Subtotal não possui desconto ou acréscimo"},
        {114, "Não em fase de totalização"},
        {115, "Não em fase de venda ou totalização"},
        {116, "Mais de 1 desconto ou acréscimo não permitido"},
        {117, "Valor do desconto ou acréscimo supera subtotal"},
        {118, "Meio de pagamento não programado"},
        {119, "Não em fase de pagamento ou totalização"},
        {120, "Não em fase de finalização de documento"},
        {121, "Já emitiu mais CCDs que poderia estornar"},
        {122, "Último documento não é cancelável"},
        {123, "Estorne CCDs"},
        {124, "Último documento não foi CF"},
        {125, "Último documento não foi CNF"},
        {126, "Não pode cancelar"},
        {127, "Pagamento não mais na MT"},
        {128, "Já emitiu CCD deste pagamento"},
        {129, "RG não programado"},
        {130, "CNF não programado"},
        {131, "Cópia não disponível"},
        {132, "Já emitiu segunda via"},
        {133, "Já emitiu reimpressão"},
        {134, "Informações sobre o pagamento não disponíveis"},
        {135, "Já emitiu todas as parcelas"},
        {136, "Parcelamento somente na sequência"},
        {137, "CCD não encontrado"},
        {138, "Não pode utilizar SANGRIA ou SUPRIMENTO"},
        {139, "Pagamento não admite CCD"},
        {140, "Relógio inoperante"},
        {141, "Usuário sem CNPJ"},
        {142, "Usuário sem IM"},
        {143, "Não se passou 1 hora após o fechamento do último documen"},
        {144, "ECF OFF LINE"},
        {145, "Documento em emissão"},
        {146, "COO não coincide"},
        {147, "Erro na autenticação"},
        {148, "Erro na impressão de cheque"},
        {149, "Data não pertence ao século XXI"},
        {150, "Usuário já programado"},
        {151, "Descrição do pagamento já utilizada"},
        {152, "Descrição do totalizador já utilizada"},
        {153, "Descrição do RG já utilizada"},
        {154, "Já tem desconto após acréscimo ( ou vice versa )"},
        {155, "Já programou 15 totalizadores para ICMS"},
        {156, "Já programou 15 totalizadores para ISS"},
        {157, "MFD com problemas"},
        {158, "Razão social excede 48 caracteres"},
        {159, "Nome fantasia excede 48 caracteres"},
        {160, "Endereço excede 120 caracteres"},
        {161, "Identificação do programa aplicativo ausente"},
        {162, "Valor de desconto supera valor acumulado em totalizador"},
        {163, "Número de parcelas no pagamento não pode exceder 24"},
        {164, "MFD não cadastrada"},
        {165, "Excedeu limite de impressão de FD ( capacidade na MF esgotada )"},
        {166, "Efetivado é igual ao estornado"},
        {167, "Símbolo da moeda já programado"},
        {168, "UF inválida"},
        {169, "UF já programada"},
        {170, "Erro gravando UF"},
        {171, "Leitor CMC-7 não instalado"},
        {172, "Erro de leitura do código CMC-7"},
        {173, "Autenticação não permitida"},
        {174, "Operação somente com mecanismo matricial de impacto"},
        {175, "Coordenadas de cheque inválidas"},
        {176, "Impressão do verso do cheque somente após a impressão da frente"},
        {177, "Indice do bitmap inválido"},
        {178, "Bitmap de tamanho inválido"},
        {179, "Última RZ a mais de 30 dias. Comando de RZ deve informar data correta"},
        {184, "Parâmetro só pode ser \"A\" ou \"T\""},
        {185, "Falta unidade do produto"},
        {186, "Velocidade não permitida"},
        {187, "Código repetido"},
        {188, "Fora dos limites"},
        {189, "Já identificou o consumidor"},
        {190, "Número de Fabricação incorreto"},
        {191, "Informação disponível não corresponde a MF informada"},
        {192, "MF já em uso"},
        {193, "Falha não recuperável durante a operação"},
        {194, "Opção inválida"},
        {195, "Parâmetros inválidos"},
        {196, "Caracter HEXA inválido"},
        {197, "Valor insuficiente de pagamento"},
        {198, "IE inválido"},
        {199, "IM inválido"},
        {301, "CFBP Inibido"},
        {302, "Modalidade de Transporte inválida"},
        {303, "Categoria de Transporte inválida"},
        {304, "UF incompatível"},
        {305, "Comando disponível apenas em CF genérico"},
        {400, "Chave não carregada"},
        {401, "Chave inválida"},
        {402, "Erro na decodificação"},
        {403, "Erro na codificação"},
    };
    return t;
}

const DriverKit::TabelaErros &TabelaErrosFabricanteDaruma()
{
    // Shares many numbers with the extended table but not their meaning throughout, so one table
    // cannot stand in for the other. Code 176 speaks of the back of a cheque there and of
    // programmed information equal to the current one here, and 196 is a bad hexadecimal character
    // there and a key that is not loaded here.
    static const DriverKit::TabelaErros t = {
        {1, "Falha mecânica reportada pela bios"},
        {4, "MFD esgotada"},
        {6, "MFD em falha (não responde)"},
        {8, "MFD não inicializada"},
        {9, "MFD já inicializada"},
        {12, "Erro inicializando MFD"},
        {13, "Faltam parâmetros obrigató ios na MF"},
        {15, "Superaquecimento da cabeça térmica"},
        {16, "Dados da MT inconsistentes"},
        {17, "Operação permitida apenas em MIL"},
        {18, "Operação permitida apenas em Modo Fiscal"},
        {19, "Data inválida"},
        {22, "Não existem dados no intervalo solicitado"},
        {25, "Senha incorreta"},
        {26, "Casas decimais para quantidade inválida"},
        {27, "Casas decimais para valor unitário inválida"},
        {28, "Tipo de reimpressão inválido (1=por Data  2=por COO)"},
        {29, "Encontrado caracter não estampável"},
        {40, "Índice inválido"},
        {41, "Índice de pagamento inválido"},
        {47, "Não pode utilizar totalizadores de entrada e saída em um mesmo CNF"},
        {51, "Parâmetro não pode ser zero ou estar em branco"},
        {56, "CNPJ inválido"},
        {57, "MF vazia"},
        {58, "Referência final inferior a referência inicial"},
        {59, "Valores aceitos são 0 ou 1 apenas"},
        {60, "Configuração permitida apenas imediatamente após a RZ"},
        {67, "Data informada na RZ não pode ser aceita"},
        {69, "Falha irrecuperável ao ajustar o relógio"},
        {70, "MF esgotada"},
        {71, "Versão do SB gravada na MF incorreta"},
        {73, "Usuário não programado"},
        {74, "Campo admite apenas valores numéricos"},
        {75, "Encontrado campo em zero"},
        {76, "Encontrado campo em branco"},
        {77, "Valor da operação não pode ser zero"},
        {82, "CF não está aberto"},
        {83, "CNF não está aberto"},
        {84, "CCD/ CCD Estorno não está aberto"},
        {85, "RG não está aberto"},
        {86, "Não existe CCD ou RG aberto"},
        {90, "Carga tributária não programada"},
        {91, "Campo do código vazio"},
        {92, "Campo de descrição vazio"},
        {93, "Valor unitário ou quantidade em zero"},
        {94, "Ítem ainda nã   foi registrado"},
        {95, "Desconto não pode   er zero"},
        {97, "Item foi cancelado"},
        {98, "Operação inibida por configuração"},
        {99, "Opção inválida"},
        {100, "Desconto supera valor bruto"},
        {101, "Desconto final resulta em zero"},
        {102, "Valor bruto resulta em zero"},
        {103, "Overflow no valor do item"},
        {104, "Overflow no valor do desconto"},
        {105, "Overflow no valor do documento"},
        {107, "Ítem não teve desconto"},
        {108, "Ítem com desconto"},
        {109, "Utilizado quantidade com mais de 2 decimais"},
        {110, "Utilizado valor unitário com mais de 2 decimais"},
        {111, "Quantidade a cancelar deve ser inferior à vendida"},
        {113, "Subtotal não teve desconto"},
        {114, "Não em estado de totalização"},
        {115, "Não em estado de venda ou totalização"},
        {116, "Permitido apenas 1 desconto e 1 acréscimo"},
        {117, "Desconto supera subtotal"},
        {118, "Pagamento não programado"},
        {119, "Não em estado de pagamento ou totalização"},
        {126, "Cancelamento não foi possível"},
        {127, "Informação sobre o pagamento não mais disponível"},
        {128, "Foram emididos CCDs relativos a este pagamento"},
        {129, "RG não programado"},
        {130, "Totalizador Não-Fiscal não programado"},
        {131, "Segunda via não disponível"},
        {132, "Já emitiu segunda via"},
        {138, "Totalizador de Sangria e Suprimento inibidos neste CNF"},
        {140, "Relógio está travado"},
        {141, "Usuário sem CNPJ"},
        {142, "Usuário sem IM"},
        {143, "Nova configuração igual a atual"},
        {146, "Documento especificado não foi encontrado"},
        {149, "Século inválido"},
        {150, "Usuário já programado"},
        {151, "Pagamento já programado"},
        {152, "Totalizador Não-Fiscal já programado"},
        {153, "RG já programado"},
        {155, "Atingiu limite de totalizadores de cada tipo"},
        {157, "MFD em falha"},
        {158, "Razão Social excede 40 caracteres"},
        {159, "Nome Fantasia excede 40 caracteres"},
        {160, "Endereço excede 120 caracteres"},
        {166, "Efetivado igual ao estornado"},
        {167, "Este símbolo da moeda já está programado"},
        {176, "Informação programada é a mesma da atual"},
        {177, "Utilize índice de 1 a 5"},
        {178, "Tamanho da imagem inválido"},
        {179, "Última data gravada a mais de 1 mês"},
        {180, "Atingido o limite de documentos autorizados"},
        {184, "Opção deve ser T ou A"},
        {185, "Unidade de medida não encontrada"},
        {194, "Seleção inválida"},
        {196, "Chave não carregada"},
        {197, "Chave inválida"},
        {198, "IE inválida"},
        {199, "IM inválida"},
        {200, "Não é possível alterar dados"},
        {201, "CPF ou CPNJ inválido"},
        {202, "Capacidade de programação esgotada"},
        {203, "Validade do comando expirada"},
        {204, "Comando não pode ser executado"},
        {205, "Comando não permitido"},
        {206, "Inibido por comando"},
    };
    return t;
}

const DriverKit::TabelaErros &TabelaErrosBibliotecaDaruma()
{
    // Here 1 is the success and 0 or a negative number the failure, the reverse of the printer's
    // own codes, where 0 means no error. Code that calls the library must therefore compare its
    // result with 1 and not test it for zero.
    static const DriverKit::TabelaErros t = {
        {1, "Operação realizada com sucesso."},
        {0, "Erro durante a execução."},
        {-1, "Erro do Método."},
        {-2, "Parâmetro incorreto."},
        {-3, "Alíquota (Situação tributária) não programada."},
        {-4, "Chave do Registry não encontrada."},
        {-5, "Erro ao Abrir a porta de Comunicação."},
        {-6, "Impressora Desligada."},
        {-7, "Erro no Número do Banco."},
        {-8, "Erro ao Gravar as informações no arquivo de Status ou de Retorno de Info."},
        {-9, "Erro ao Fechar a porta de Comunicação."},
        {-10, "O ECF não tem a forma de pagamento e não permite cadastrar esta forma."},
        {-12, "A função executou o comando porém o ECF sinalizou Erro, chame a rStatusUltimoCmdInt_ECF_Daruma para identificar o Erro."},
        {-24, "Forma de Pagamento não Programada."},
        {-25, "Totalizador nao ECF Não Vinculado não Programado."},
        {-27, "Foi Detectado Erro ou Warning na Impressora."},
        {-28, "Time-Out."},
        {-40, "Tag XML Inválida."},
        {-50, "Problemas ao Criar Chave no Registry."},
        {-51, "Erro ao Gravar LOG."},
        {-52, "Erro ao abrir arquivo."},
        {-53, "Fim de arquivo."},
        {-60, "Erro na tag de formatação DHTML."},
        {-90, "Erro Configurar a Porta de Comunicação."},
        {-99, "Parâmetro inválido ou ponteiro nulo de parâmetro."},
        {-101, "Erro ao LER ou ESCREVER arquivo."},
        {-102, "Erro ao LER ou ESCREVER arquivo."},
        {-103, "Não foram encontradas as DLLs auxiliares (lebin.dll e LeituraMFDBin.dll)"},
        {-104, "Data informada é inferior ao primeiro documento emitido"},
        {-105, "Data informada é maior que a ultima redução Z impressa"},
        {-106, "Nao possui movimento fiscal"},
        {-107, "Porta de comunicação ocupada"},
        {-110, "Indica que o GT foi atualizado no arquivo de registro do PAF"},
        {-112, "O numero de serie ja existe no arquivo do PAF"},
        {-113, "ECF conectado nao cadastrado no arquivo do PAF"},
        {-114, "MFD Danificada"},
        {-115, "Erro ao abrir arquivos .idx/.dat/.mf"},
        {-116, "Intervalo solicitado não é válido"},
        {-117, "Impressora não identificada durante download dos binários"},
        {-118, "Erro ao abrir porta serial"},
        {-119, "Leitura dos binários abortada"},
    };
    return t;
}

QString DescricaoErroEstendidoDaruma(int codigo)
{
    // Texto gives an empty string when the code has no row, and that is what picks the fallback.
    // Code 180 has no row, so it yields the fallback, while 179 yields its own text. A row added
    // with an empty message would be taken for a missing one.
    const QString t = TabelaErrosEstendidosDaruma().Texto(codigo);
    return t.isEmpty() ? QStringLiteral("Erro não documentado") : t;
}

QString DescricaoErroECFDaruma(int codigo)
{
    // Looks in the maker's catalogue and not in the extended table, so the same number can be
    // known to one function and unknown to the other: 72 has a text as an extended error but gives
    // the fallback here.
    const QString t = TabelaErrosFabricanteDaruma().Texto(codigo);
    return t.isEmpty() ? QStringLiteral("Erro não catalogado!") : t;
}

QString DescricaoErroDLLDaruma(int codigo)
{
    // Serves the results of library calls, negative ones included. A result of -11, for which
    // there is no row, gives the fallback, and so does a positive number other than 1. The text
    // for 1 announces success, so a caller has to decide on failure before it asks for the
    // message.
    const QString t = TabelaErrosBibliotecaDaruma().Texto(codigo);
    return t.isEmpty() ? QStringLiteral("Erro desconhecido.") : t;
}

const QList<QByteArray> &ComandosImpressaoDaruma()
{
    // The lambda runs once, when the static is first needed, and the finished list is then shared
    // read-only. Whoever needs another order has to sort a copy, as RemoveComandosImpressaoDaruma
    // does.
    static const QList<QByteArray> l = [] {
        // Makes a sequence from integers instead of from a string literal because several
        // sequences hold a zero byte. A conversion from a C string would stop there, and ESC E 0
        // would shrink to ESC E.
        auto b = [](std::initializer_list<int> v) {
            QByteArray r;
            // Appends one byte for each value, zero included. The values used are all below 0x80,
            // so the narrowing to char loses nothing.
            for (int c : v)
                r += char(c);
            return r;
        };
        const int E = 0x1B;
        // Some entries are part of others: 0x0E is the tail of ESC 0x0E, and ESC 0x40 is the head
        // of ESC 0x40 0x18. The order written here does not take care of that, so a removal has to
        // go by length. No entry may be empty, since the removal loop would then never end.
        return QList<QByteArray>{b({0x00}),        b({0x03}),        b({0x0E}),        b({0x0F}),
                                 b({0x12}),        b({0x14}),        b({0x16}),        b({E, 0x0E}),
                                 b({E, 0x0F}),     b({E, 'W', '0'}), b({E, 'W', '1'}), b({E, 'G', '0'}),
                                 b({E, 'G', '1'}), b({E, 'E', 0}),   b({E, 'E', 1}),   b({E, '-', 0}),
                                 b({E, '-', 1}),   b({E, '.', 0}),   b({E, '.', 1}),   b({E, '*', 0}),
                                 b({E, '*', 1}),   b({E, 0x40, 0x18}), b({E, 0x40})};
    }();
    return l;
}

QByteArray RemoveComandosImpressaoDaruma(const QByteArray &texto)
{
    // A copy, because the shared list is const and its order belongs to its other users. Qt copies
    // the elements when the sort first changes them.
    QList<QByteArray> seq = ComandosImpressaoDaruma();
    // Length decides, or fragments would stay in the text. With the single byte 0x00 taken out
    // first, 1B 45 00 would lose its last byte, no longer match ESC E 0, and leave 1B 45 behind.
    // In the same way ESC 0x40 taken before ESC 0x40 0x18 would leave a stray 0x18. The stable
    // sort keeps the list order among sequences of equal length.
    std::stable_sort(seq.begin(), seq.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    QByteArray r = texto;
    for (const QByteArray &s : seq) {
        // The search starts again at the beginning for each sequence, since the earlier, longer
        // ones have already shifted the bytes.
        qsizetype p = 0;
        // After a removal the search goes on at the same position, because the bytes behind have
        // moved there. In A 0E 0E B the first hit is at 1, the text becomes A 0E B, and the second
        // hit is at 1 again, which leaves A B. Each pass shortens the text, so the loop ends.
        while ((p = r.indexOf(s, p)) >= 0)
            r.remove(p, s.size());
    }
    return r;
}

QByteArray DarumaTraduzirTag(const QByteArray &ATag)
{
    // A row carries the length beside the bytes because some sequences end in a zero byte. Taken
    // as a plain C string, the one for </n> would be two bytes long instead of three and would
    // switch nothing off.
    struct T
    {
        const char *tag;
        const char *seq;
        int n;
    };
    // The closing tag of <c> is the single byte 0x12 without a leading ESC, hence its length of 1.
    // When a row is added, n must equal the number of bytes written in the literal: a smaller
    // value cuts the command, a larger one reads past it.
    static const T tabela[] = {
        {"<e>", "\x1BW\x01", 3}, {"</e>", "\x1BW\x00", 3}, {"<n>", "\x1BG\x01", 3}, {"</n>", "\x1BG\x00", 3},
        {"<s>", "\x1B-\x01", 3}, {"</s>", "\x1B-\x00", 3}, {"<c>", "\x1B\x0F", 2},  {"</c>", "\x12", 1},
    };
    // The whole tag has to match, brackets and lower case included, so <N> or a tag with blanks
    // finds no row and falls through to the empty result.
    for (const T &t : tabela)
        if (ATag == t.tag)
            return QByteArray(t.seq, t.n);
    return {};
}

QByteArray DarumaTraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo,
                                  const TVURiECFConfigBarras &Barras, bool escECF)
{
    // The position in this array is the type number sent to the printer, less one: <ean13> is 1,
    // <inter> is 4 and <code11> is 11. The order is therefore part of the protocol, and a new tag
    // belongs at the end, with the loop limit raised to match.
    static const char *tags[] = {"<ean13>", "<ean8>",   "<std>", "<inter>",   "<code128>", "<code39>",
                                 "<code93>", "<upca>", "<codabar>", "<msi>", "<code11>"};
    // Zero marks a tag that was not found, which is why the types count from 1. The content is
    // then given back as it came, without any sequence around it.
    int tipo = 0;
    for (int i = 0; i < 11; ++i)
        if (ATag == tags[i])
            tipo = i + 1;
    if (tipo == 0)
        return Conteudo;
    // Brings the width into 2 to 5, so an unset 0 becomes 2 and a 9 becomes 5. The upper limit
    // also keeps it to the one digit that the text form has for it.
    const int largura = qBound(2, Barras.LarguraLinha, 5);
    // A height of 0 means that none was chosen and takes the default of the protocol in use, 50 in
    // the binary form and 5 in the text form. Other values are held between 5 and 99: 3 becomes 5
    // and 120 becomes 99, so the field never needs more than two digits.
    const int altura = Barras.Altura == 0 ? (escECF ? 50 : 5) : qBound(5, Barras.Altura, 99);
    const int mostra = Barras.MostrarCodigo ? 1 : 0;
    // Two literals on purpose. The letter b is a hexadecimal digit, so in a single literal the
    // compiler would read it as part of the escape that starts with x1B.
    QByteArray r("\x1B" "b");
    // In the binary form each parameter is one raw byte. An <ean8> of width 3, unset height and
    // visible code starts 1B 62 02 03 32 01, where 32 is the default height 50 in hexadecimal. The
    // content follows, then a zero byte and the closing bytes 16 12.
    if (escECF) {
        r += char(tipo);
        r += char(largura);
        r += char(altura);
        r += char(mostra);
        return r + Conteudo + QByteArray(1, '\0') + "\x16\x12";
    }
    // In the text form the same parameters go as zero-filled decimal digits: type in two, width in
    // one, height in two and visibility in two. An <ean8> of width 3, unset height and visible
    // code gives ESC b 0230501, followed by the content.
    r += DriverKit::Zeros(tipo, 2) + DriverKit::Zeros(largura, 1) + DriverKit::Zeros(altura, 2) + DriverKit::Zeros(mostra, 2);
    // The terminating zero has to be made as an array of one byte, since appending a literal that
    // holds just a zero would append nothing.
    return r + Conteudo + QByteArray(1, '\0');
}

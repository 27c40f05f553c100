/*
 * Drives an NCR fiscal printer over a serial line: printer operations become numbered commands,
 * and fixed-width answers become dates, amounts and table entries. Callers go through envia, which
 * loads the single command object and returns a reference to the single answer object, so the next
 * envia overwrites the previous answer. EnviaComando_ECF frames the packet, writes it until it is
 * acknowledged, then polls with ENQ for the answer. Ativar has to run first, because it aligns the
 * sequence number with the printer and reads its column count and cheque abilities. Printer
 * refusals travel as exceptions whose text carries group/detail, which some methods search.
 */
#include "ecf/drivers/ncr/VURiECFNCR.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "platform/Exception.h"

#include <QThread>
#include <cmath>

using namespace DriverKit;

namespace {
// Control bytes of the serial protocol. SOH opens a packet or a good answer, ACK accepts a packet,
// ENQ asks for the answer, DC1 means busy, NAK and CAN are refusals, and SYN asks for the current
// sequence number.
const char SOH = '\x01', ENQ = '\x05', ACK = '\x06', DC1 = '\x11', NAK = '\x15', SYN = '\x16', CAN = '\x18';

// One row of the error table, keyed by the two bytes that a CAN answer carries.
struct ErroNCR
{
    int grupo, detalhe; // detalhe -1: every detail of the group
    const char *texto;
};
// Searched from the top by Texto, where the first match wins, so a row with detail -1 would hide
// later rows of the same group. The texts are UTF-8. The pair 12/15 also matters to the logic:
// totalDoDocumento and FechaRelatorio treat it as "nothing is open" instead of as a failure.
const ErroNCR erros[] = {
    {1, -1, "Tamanho do parâmetro menor que o mínimo permitido."},
    {2, -1, "Tamanho do parâmetro maior que o máximo permitido."},
    {3, -1, "Conteúdo do parâmetro inválido."},
    {4, -1, "Falta parâmetro."},
    {5, -1, "Excesso de parâmetros."},
    {6, -1, "Caractere inválido no parâmetro."},
    {7, 1, "Ocorreu erro no envio do pacote de comando."},
    {7, 2, "Ocorreu timeout na recepção da resposta do protocolo confirmando a recepção do pacote de comando."},
    {7, 3, "O pacote de comando recebido pelo ECF contém erro de protocolo ou checksum."},
    {7, 4, "Foi recebido um caractere de controle diferente de ACK, WAK e NAK como resposta a um pacote de comando enviado."},
    {7, 5, "Ocorreu erro no envio de uma solicitação de status."},
    {7, 6, "Ocorreu timeout na recepção da resposta de uma solicitação de status."},
    {7, 7, "Foi recebido um caractere de controle diferente de CAN, SOH e WAK como resposta a uma solicitação de status."},
    {7, 9, "Ocorreu erro no envio do pacote de sincronismo."},
    {7, 10, "Ocorreu timeout na recepção da resposta de um pedido de sincronismo."},
    {7, 11, "Foi recebido um caractere de controle diferente de SYN e WAK como resposta a um pedido de sincronismo."},
    {7, 12, "A porta serial não foi iniciada."},
    {8, 1, "A área destinada a armazenar as linhas para impressão da 2a via do Comprovante de Crédito ou Débito esgotou-se. O Comprovante de Crédito ou Débito deverá ser encerrado."},
    {9, 0, "O comando de Início do Dia não pode ser executado sem que o último dia de movimento seja reduzido."},
    {9, 1, "Sem a realização do comando Início do Dia, é permitida apenas a emissão de Leitura X e Leitura da Memória Fiscal."},
    {9, 2, "Esgotada a quantidade máxima de Reduções Z suportada pelo ECF."},
    {9, 3, "Esgotada a área da Memória Fiscal destinada a gravação de Reduções Z."},
    {9, 253, "Já passam de 2:00 hs da manhã do dia seguinte ao dia do movimento corrente. O início de um novo Cupom Fiscal, Comprovante Não Fiscal e Relatório Gerencial somente será permitido após a abertura de uma nova data de movimento."},
    {9, 254, "O horário do ECF é anterior ao horário mínimo programado para a emissão de Reduções Z."},
    {9, 255, "Já foi realizada uma Redução Z na data corrente."},
    {10, 0, "Comando inválido recebido pelo firmware."},
    {10, 1, "Não é possível a impressão de texto genérico na seção corrente do documento."},
    {10, 3, "Excedida a quantidade de avanços de linha na seção corrente do documento."},
    {11, 0, "É mandatório realizar o acerto do relógio interno do ECF."},
    {11, 1, "É mandatória a definição do número de série do ECF."},
    {11, 2, "É mandatória a programação de um usuário."},
    {11, 3, "É mandatória a programação de pelo menos uma linha do tipo Nome no clichê."},
    {11, 4, "É mandatória a programação de pelo menos uma linha do tipo Endereço no clichê."},
    {11, 5, "É mandatória a definição do Número de Seqüência no Estabelecimento."},
    {11, 6, "É mandatória a definição dos Parâmetros de Configuração do ECF."},
    {11, 7, "É mandatória a definição do Símbolo da Moeda."},
    {11, 8, "É mandatória a definição da Criptografia do GT."},
    {11, 16, "Excedida a quantidade de autenticações permitida na seção corrente do documento."},
    {11, 32, "Comando somente poderá ser enviado com a utilização do cabo do fisco pela porta serial do fisco."},
    {11, 48, "Mecanismo incompatível com o modelo do número de série."},
    {11, 49, "Marca incompatível com o número de série."},
    {11, 50, "Sigla da marca do número de série inválida."},
    {11, 51, "Tipo do ECF inválido."},
    {11, 53, "Mecanismo inválido."},
    {11, 64, "O símbolo da moeda já se encontra programado com o conteúdo passado como parâmetro."},
    {11, 65, "Ainda não foi realizada nenhuma programação de símbolo de moeda no EC."},
    {11, 66, "O seqüencial da programação de símbolo de moeda ainda não foi utilizado."},
    {11, 67, "Ainda não foi realizada nenhuma programação de criptografia do GT no ECF."},
    {11, 68, "O seqüencial da programação de criptografia do GT ainda não foi utilizado."},
    {11, 69, "A criptografia do GT já se encontra programada com o conteúdo passado como parâmetro."},
    {11, 80, "O primeiro boot do ECF somente pode ser realizado em Intervenção."},
    {11, 157, "O ECF detectou uma Memória de Fita Detalhe gravada por outro ECF. Apenas os comandos de leitura estão habilitados."},
    {11, 158, "O valor do CFD solicitado ainda não foi utilizado."},
    {11, 159, "Ainda não foi realizada nenhuma reimpressão de Memória de Fita Detalhe."},
    {11, 179, "Inscrição Estadual diferente da Inscrição Estadual cadastrada no usuário."},
    {11, 180, "Inscrição Municipal diferente da Inscrição Municipal cadastrada no usuário."},
    {11, 181, "CNPJ diferente do CNPJ cadastrado no usuário."},
    {11, 182, "A programação de um novo usuário no ECF somente poderá ocorrer se não houver nenhum documento emitido na data da programação."},
    {11, 183, "A senha informada para a programação do usuário não confere."},
    {11, 184, "A senha deve, obrigatoriamente, ser informada na programação do usuário."},
    {11, 186, "Existem caracteres repetidos na string de criptografia do GT."},
    {11, 187, "Já existe um usuário definido no ECF."},
    {11, 188, "É obrigatória a informação de pelo menos uma inscrição (Estadual ou Municipal) para o usuário."},
    {11, 189, "A quantidade máxima de usuários permitida no ECF foi atingida."},
    {11, 190, "O seqüencial de usuário solicitado ainda não foi utilizado."},
    {11, 191, "Os dados informados na programação do usuário coincidem com o usuário corrente do ECF."},
    {11, 204, "É mandatório que a NVRAM seja zerada para efetivar a troca da versão."},
    {11, 205, "É mandatório que o ECF esteja em Modo de Intervenção Técnica para efetivar a troca da versão."},
    {11, 206, "O seqüencial de troca de versão do firmware solicitado ainda não foi utilizado."},
    {11, 207, "Ainda não foi realizada nenhuma troca de versão do firmware no ECF."},
    {11, 222, "O valor do CRO solicitado ainda não foi utilizado."},
    {11, 238, "O valor do CRZ solicitado ainda não foi utilizado."},
    {11, 246, "Excedido o limite de Intervenções Técnicas  ."},
    {11, 247, "Limite de reimpressões de MFD esgotado."},
    {11, 248, "Período não encontrado."},
    {11, 249, "O COO inicial é maior do que o COO final."},
    {11, 251, "O CRZ inicial é maior do que o CRZ final."},
    {11, 252, "A data inicial do intervalo é maior do que data final."},
    {11, 253, "O comando enviado somente pode ser submetido ao ECF em Modo de Operação Fiscal."},
    {11, 254, "O comando enviado somente pode ser submetido ao ECF em Modo de Intervenção Técnica."},
    {11, 255, "O número de série do ECF já foi definido."},
    {12, 4, "O comando enviado não pode ser executado pois existe um Cupom Fiscal aberto."},
    {12, 7, "O comando enviado não pode ser executado pois existe um Comprovante Não Fiscal aberto."},
    {12, 9, "O comando enviado não pode ser executado pois existe um Comprovante de Crédito ou Débito aberto."},
    {12, 13, "O comando enviado não pode ser executado pois existe um Estorno de Comprovante de Crédito ou Débito aberto."},
    {12, 14, "O comando enviado não pode ser executado pois existe um Relatório Gerencial aberto."},
    {12, 15, "O comando enviado não pode ser executado pois o ECF está em repouso."},
    {12, 227, "A quantidade máxima de itens em um Cupom Fiscal ou registros em um Comprovante Não Fiscal foi excedida."},
    {12, 228, "O tipo de leitura solicitada não é compatível com o documento em emissão."},
    {12, 229, "A segunda via do CCD já foi emitida."},
    {12, 230, "O tipo de documento solicitado é diferente de Cupom Fiscal e Comprovante Não Fiscal."},
    {12, 231, "A emissão de segunda via do CCD não é possível pois o conteúdo do comprovante não foi salvo."},
    {12, 233, "O CCD especificado já foi impresso."},
    {12, 234, "O CCD especificado já foi reimpresso."},
    {12, 235, "O CCD especificado não foi impresso."},
    {12, 238, "O cancelamento de um Cupom Fiscal ou Comprovante Não Fiscal somente será permitido após o estorno de todos os CCDs emitidos."},
    {12, 239, "O limite máximo de CCDs por cupom foi excedido."},
    {12, 240, "A quantidade de parcelas somente pode ser especificada para os pagamentos que envolvam meios que aceitem a emissão de CCD."},
    {12, 243, "A leitura de dados dos meios de pagamento não foi possível pois o documento corrente ou anterior não permitem meios de pagamento."},
    {12, 245, "O Cupom Adicional somente pode ser emitido uma única vez."},
    {12, 246, "O documento anterior não permite estorno de meios de pagamento."},
    {12, 247, "O Comprovante de Crédito ou Débito solicitado já foi emitido."},
    {12, 248, "O documento anterior não permite a emissão de Cupom Adicional."},
    {12, 249, "O comando não pode ser aceito pois o documento anterior está cancelado."},
    {12, 250, "O limite máximo de 30 pagamentos por documento já foi atingido."},
    {12, 251, "O Comprovante de Crédito ou Débito informado nos parâmetros não existe."},
    {12, 252, "O documento anterior não permite a utilização de Comprovante de Crédito ou Débito."},
    {12, 253, "O documento anterior não permite cancelamento."},
    {12, 254, "O documento anterior já foi cancelado."},
    {12, 255, "O documento atual não permite cancelamento."},
    {13, 0, "Comando não pode ser executado antes da impressão do clichê."},
    {13, 1, "Comando não pode ser executado após a impressão do clichê."},
    {13, 2, "Comando não pode ser executado em documento com registros efetuados."},
    {13, 3, "Comando não pode ser executado após desconto ou acréscimo em subtotal."},
    {13, 4, "Comando não pode ser executado em documento sem pagamentos."},
    {13, 5, "Comando não pode ser executado em documentos ainda não totalmente pagos."},
    {13, 6, "Comando não pode ser executado em documentos totalmente pagos."},
    {13, 7, "Comando não pode ser executado após a impressão do consumidor."},
    {13, 8, "Comando não pode ser executado dentro de Relatórios Gerenciais."},
    {13, 9, "Comando não pode ser executado dentro de Comprovantes de Crédito ou Débito."},
    {13, 10, "Comando não pode ser executado antes do término do documento."},
    {13, 11, "Comando não pode ser executado durante a emissão do clichê."},
    {16, 0, "O avanço do relógio interno do ECF não pode ser superior a 31 dias."},
    {16, 1, "O relógio interno do ECF não pode ser atrasado para um horário anterior a última gravação realizada na Memória Fiscal."},
    {16, 2, "O relógio interno do ECF não encontra-se no horário de verão."},
    {16, 3, "O relógio interno do ECF encontra-se no horário de verão."},
    {16, 4, "A saída do horário de verão somente pode ocorrer entre 01:00hs e 23:59hs."},
    {16, 5, "A entrada no horário de verão somente pode ocorrer entre 00:00hs e 22:59hs."},
    {16, 8, "O relógio interno do ECF não pode ser atrasado para um horário anterior a última gravação realizada na Memória de Fita Detalhe."},
    {16, 9, "A alteração do horário de verão somente é permitida imediatamente após a Redução Z."},
    {16, 10, "O relógio interno do ECF não pode ser atrasado para um horário anterior ao impresso no rodapé do último documento emitido."},
    {17, 0, "Registrador parcial já existente."},
    {17, 1, "A quantidade máxima de parciais foi excedida."},
    {17, 2, "Registrador parcial não existente."},
    {17, 3, "Final da lista de registradores parciais."},
    {17, 4, "Registrador parcial não fiscal já existente."},
    {17, 6, "Registrador parcial não fiscal não existente."},
    {17, 7, "Final da lista de registradores parciais não fiscais."},
    {17, 8, "Registrador de meio de pagamento já existente."},
    {17, 10, "Registrador de meio de pagamento não existente."},
    {17, 11, "Final da lista de registradores de meio de pagamento."},
    {17, 13, "Registrador de unidade de medida não existente."},
    {17, 14, "Registrador de unidade de medida já existente."},
    {17, 15, "Descrição de unidade de medida já existente."},
    {17, 16, "Não é possível criar registradores parciais sujeitos a tributação do ISSQN para usuários sem Inscrição Municipal."},
    {17, 17, "Não é possível criar registradores parciais sujeitos a tributação do ICMS para usuários sem Inscrição Estadual."},
    {17, 18, "Registrador de Relatório Gerencial não existente."},
    {17, 19, "Registrador de Relatório Gerencial já existente."},
    {17, 20, "Final da lista de registradores de Relatório Gerencial."},
    {17, 21, "Final da lista de registradores de unidade de medida."},
    {18, 0, "Registrador fiscal parcial não programado."},
    {18, 1, "Seqüencial do item de Cupom Fiscal ou registro de Comprovante Não Fiscal inexistente."},
    {18, 2, "Desconto maior ou igual a venda líquida."},
    {18, 3, "Desconto igual a zeros."},
    {18, 5, "Documento com total igual a zeros."},
    {18, 6, "O seqüencial do registro informado no parâmetro já foi excluído do buffer e portanto não pode mais ser referenciado."},
    {18, 7, "O registro referente ao seqüencial informado já foi cancelado."},
    {18, 8, "O valor do desconto no subtotal deve ser menor do que o total."},
    {18, 9, "Não foi concedido desconto no subtota."},
    {18, 10, "O seqüencial do pagamento informado não existe."},
    {18, 11, "O código do item é obrigatório para produtos sujeitos ao ICMS."},
    {18, 12, "O registrador parcial não fiscal não foi programado."},
    {18, 13, "O registrador do meio de pagamento que está substituindo o meio de pagamento estornado, não foi programado."},
    {18, 17, "O desconto em registros sujeitos a tributação do ISS não está habilitado."},
    {18, 18, "O valor do desconto no subtotal é maior que a soma dos valores líquidos dos registros sujeitos ao ICMS e o desconto em registros sujeitos a tributação do ISS não está habilitado."},
    {18, 19, "Acréscimo maior ou igual a venda líquida."},
    {18, 20, "Acréscimo igual a zeros."},
    {18, 21, "O valor do acréscimo no subtotal deve ser menor do que o total."},
    {18, 22, "Não foi concedido acréscimo no subtotal."},
    {18, 23, "Não é possível conceder outro desconto no item."},
    {18, 24, "Não é possível conceder outro acréscimo no item."},
    {18, 25, "Não é possível conceder outro desconto no subtotal."},
    {18, 26, "Não é possível conceder outro acréscimo no subtotal."},
    {18, 27, "O valor total do registro deve ser igual ao produto da quantidade pelo preço unitário."},
    {19, 1, "A NVRAM somente poderá ser zerada quando o ECF estiver em Modo de Intervenção Técnica."},
    {20, 4, "As leituras manuais não podem ser executadas pois existe um Cupom Fiscal aberto."},
    {20, 7, "As leituras manuais não podem ser executadas pois existe um Comprovante Não Fiscal aberto."},
    {20, 9, "As leituras manuais não podem ser executadas pois existe um Comprovante de Crédito ou Débito aberto."},
    {20, 13, "As leituras manuais não podem ser executadas pois existe um Estorno de Comprovante de Crédito ou Débito aberto."},
    {20, 14, "As leituras manuais não podem ser executadas pois existe um Relatório Gerencial aberto."},
    {20, 255, "As leituras manuais não podem ser executadas com a iniciação do ECF incompleta."},
    {21, 18, "Excedido o limite superior da área de índices da Memória Fiscal em uma operação de SEEK."},
    {21, 19, "Excedido o limite inferior da área de índices da Memória Fiscal em uma operação de SEEK."},
    {21, 20, "Excedido o limite superior da área de dados da Memória Fiscal em uma operação de SEEK."},
    {21, 21, "Excedido o limite inferior da área de dados da Memória Fiscal em uma operação de SEEK."},
    {21, 27, "Erro na leitura de dados após a gravação na Memória Fiscal."},
    {21, 28, "Erro checando a gravação na Memória Fiscal."},
    {21, 29, "Erro de gravação na Memória Fisca."},
    {21, 30, "Término do espaço disponível para gravação de registros na área de índice da Memória Fiscal em função de erros ocorridos anteriormente."},
    {21, 31, "Tentativa de leitura além do limite superior da área de índice da Memória Fiscal."},
    {21, 34, "Tentativa de leitura além do limite superior da área de dados da Memória Fiscal."},
    {21, 35, "Término do espaço disponível para gravação de registros na área de dados da Memória Fiscal em função de erros ocorridos anteriormente."},
    {21, 36, "Erro de checksum em uma leitura de registro gravado na Memória Fiscal."},
    {21, 37, "Tentativa de endereçar além do limite superior da Memória Fiscal."},
    {21, 39, "Memória Fiscal não está limpa."},
    {21, 40, "Memória Fiscal foi desconectada. É necessário realizar intervenção técnica."},
    {21, 41, "Erro de leitura na Memória Fiscal."},
    {21, 42, "Memória fiscal inconsistente."},
    {21, 43, "Erro na verificação da data de registro na Memória Fiscal."},
    {21, 44, "Erro na verificação do buffer do registro na Memória Fiscal."},
    {21, 47, "Erro na verificação da quantidade de registros gravados na Memória Fiscal."},
    {21, 64, "Fim de bobina."},
    {21, 65, "Bobina acabando."},
    {21, 80, "Aguardando a inserção de cheque."},
    {21, 81, "Cheque presente."},
    {21, 82, "Cheque ausente."},
    {21, 95, "Timeout aguardando a inserção do cheque para impressão."},
    {21, 96, "Aguardando a inserção de documento para autenticação."},
    {21, 97, "Documento para autenticação presente."},
    {21, 98, "Documento para autenticação ausente."},
    {21, 111, "Timeout aguardando a inserção do documento para autenticação."},
    {21, 131, "Tampa aberta."},
    {21, 132, "Modelo de ECF não realiza autenticação de documentos."},
    {21, 133, "Modelo de ECF não realiza a impressão de cheques."},
    {21, 136, "Mecanismo impressor desconhecido."},
    {21, 137, "Erro de timeout no mecanismo impressor."},
    {21, 138, "Tecla de FEED do mecanismo impressor pressionada."},
    {21, 144, "Modelo de ECF não possui leitor de CMC-7."},
    {21, 145, "Erro na leitura do CMC-7."},
    {21, 146, "Erro de timeout aguardando a inserção de cheque para a leitura de CMC-7."},
    {21, 161, "Memória de fita detalhe não está limpa."},
    {21, 162, "MFD desconectada."},
    {21, 163, "A MFD foi desconectada em uma execução anterior."},
    {21, 164, "Erro de gravação na MFD."},
    {22, 0, "Overflow na parte inteira durante a conversão de um número representado por uma string para BCD."},
    {22, 1, "Overflow na parte decimal durante a conversão de um número representado por uma string para BCD."},
    {22, 3, "Overflow em registrador de situação tributária."},
    {22, 4, "Overflow em registrador parcial de acréscimos."},
    {22, 5, "Overflow em registrador parcial de descontos."},
    {22, 6, "Overflow em registrador não fiscal."},
    {22, 7, "Overflow em registrador de meio de pagamento."},
    {22, 8, "Overflow em registrador de troco."},
    {22, 9, "Overflow em registrador de cancelamento."},
    {23, 0, "Caractere de controle inválido recebido no ECF."},
    {23, 1, "Checksum inválido no pacote recebido no ECF."},
    {23, 2, "ECF encontra-se em erro fatal."},
    {23, 17, "Checksum da NVRAM inválido."},
    {23, 33, "Memória de Fita detalhe esgotada."},
    {24, 1, "A Memória Fiscal não está presente."},
    {24, 3, "Erro de gravação na Memória Fiscal."},
    {24, 8, "Tentativa de regravação na Memória Fiscal."},
    {24, 9, "Erro de verificação da gravação na Memória Fiscal."},
    {24, 17, "Data e hora do relógio interno do ECF inválidas."},
    {24, 18, "Falha no relógio interno do ECF."},
    {24, 64, "Falha na abertura da porta serial de comandos."},
    {24, 65, "Falha na abertura da porta serial do fisco."},
    {24, 66, "Falha na configuração do buffer da porta serial de comandos."},
    {24, 67, "Falha na configuração do buffer da porta serial do fisco."},
    {24, 70, "Falha na configuração dos parâmetros de comunicação da porta serial de comandos e do fisco."},
    {24, 86, "Falha na configuração do buffer da porta serial do mecanismo impressor."},
    {24, 87, "Falha na operação de flush da porta serial do mecanismo impressor."},
    {24, 88, "Falha na configuração dos parâmetros de comunicação do mecanismo impressor."},
    {24, 160, "Configuração inválida na DIP SWITCH."},
    {24, 181, "Erro de leitura na Memória de Fita Detalhe."},
    {25, 145, "Overflow na quantidade máxima de campos em um template."},
    {25, 146, "Overflow no buffer do template."},
    {25, 149, "Erro na recuperação de registros da Memória de Fita Detalhe."},
    {25, 150, "Reimpressão de documentos da Memória de Fita Detalhe interrompida."},
    {25, 151, "Término da área disponível para gravação na memória de fita-detalhe."},
    {25, 152, "Final dos registros na área de dados."},
    {25, 153, "Overflow no buffer de template da Memória de Fita Detalhe."},
    {25, 154, "Overflow no buffer de bloco da Memória de Fita Detalhe."},
    {25, 155, "Overflow no buffer de comando da Memória de Fita Detalhe."},
    {25, 156, "Início dos registros na área de dados."},
    {26, 1, "O relógio interno do ECF com horário anterior ao do último comando enviado."},
    {26, 2, "O relógio interno do ECF encontra-se adiantado em 30 dias ou mais em relação ao último comando enviado."},
    {26, 16, "Não foi localizado o registro de número de série na Memória Fiscal."},
    {26, 17, "Número de série do ECF incompatível no registro da Memória Fiscal."},
    {26, 18, "Marca do ECF incompatível no registro da Memória Fiscal."},
    {26, 19, "Tipo do ECF incompatível no registro da Memória Fiscal."},
    {26, 20, "Modelo do ECF incompatível no registro da Memória Fiscal."},
    {26, 21, "Número de série da Memória de Fita Detalhe incompatível no registro da Memória Fiscal."},
    {26, 22, "Logotipo da NCR do ECF incompatível no registro da Memória Fiscal."},
    {26, 23, "Não foi localizado o registro de usuário na Memória Fiscal."},
    {26, 24, "CNPJ incompatível no registro da Memória Fiscal."},
    {26, 25, "Inscrição Estadual incompatível no registro da Memória Fiscal."},
    {26, 26, "Inscrição Municipal incompatível no registro da Memória Fiscal."},
    {26, 27, "Criptografia do GT incompatível no registro da Memória Fiscal."},
    {26, 28, "Logotipo BR incompatível no registro da Memória Fiscal."},
    {26, 29, "Mecanismo impressor incompatível no registro da Memória Fiscal."},
    {26, 31, "Não foi localizado o registro de símbolo da moeda na Memória Fiscal."},
    {26, 32, "Símbolo da moeda incompatível no registro da Memória Fiscal."},
    {26, 33, "Não foi localizado o registro de criptografia do GT na Memória Fiscal."},
    {26, 34, "Não foi localizado o registro de troca de versão na Memória Fiscal."},
    {26, 35, "Erro de integridade no MD5."},
    {27, 1, "Configuração das DIP switches inválida."},
    {29, 1, "Configuração de baudrate inválida para o mecanismo impressor."},
    {29, 2, "Erro mecânico no mecanismo impressor."},
    {29, 3, "Erro irrecuperável no mecanismo impressor."},
    {29, 4, "Erro no autocutter do mecanismo impressor."},
    {29, 5, "Erro auto recuperável no mecanismo impressor."},
    {31, 1, "O tamanho do texto do valor por extenso é maior do que o espaço disponível para impressão."},
    {31, 2, "O tamanho do texto do favorecido é maior do que o espaço disponível para impressão."},
    {31, 3, "O tamanho do texto do local é maior do que o espaço disponível para impressão."},
    {31, 4, "Posição inicial para impressão do dia da data do cheque inválida."},
    {31, 5, "O tamanho do texto do dia da data do cheque é maior do que o espaço disponível para impressão."},
    {31, 6, "Posição inicial para impressão do mês da data do cheque inválida."},
    {31, 7, "O tamanho do texto do mês da data do cheque é maior do que o espaço disponível para impressão."},
    {31, 8, "O tamanho do texto do ano da data do cheque é maior do que o espaço disponível para impressão."},
    {31, 9, "Posição inicial para impressão da linha adicional do cheque inválida."},
    {31, 10, "Altura da primeira linha de extenso inválida."},
    {31, 11, "Altura da segunda linha de extenso inválida."},
    {31, 12, "Altura da linha do favorecido inválida."},
    {31, 13, "Altura da linha do local e data inválida."},
    {31, 14, "Altura da linha adicional inválida."},
    {31, 15, "Altura da linha do valor inválida."},
    {31, 16, "Posição inicial para impressão da primeira linha do extenso do cheque inválida."},
    {31, 17, "Posição inicial para impressão do local inválida."},
    {31, 18, "Tamanho da linha adicional inválido."},
    {32, 1, "Velocidade da porta serial inválida."},
};

// Rounds to cents, with halves going away from zero: 0.125 gives 0.13 and -0.125 gives -0.13.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Turns six digits, day, month and two-digit year, into a date, placing the year in 2000 to 2099:
// "310124" is 31 January 2024. Short or non-numeric text throws EConvertError, and so does
// "000000", because month 0 is invalid. Callers that accept "000000" as "no date" must therefore
// test for it before calling.
QDate dataDDMMAA(const QByteArray &t)
{
    bool ok1, ok2, ok3;
    const int d = t.mid(0, 2).toInt(&ok1), m = t.mid(2, 2).toInt(&ok2), a = t.mid(4, 2).toInt(&ok3);
    // The three flags are tested before the date is built, so a part that failed to convert and
    // became 0 is not taken for a real value.
    const QDate r = ok1 && ok2 && ok3 ? QDate(2000 + a, m, d) : QDate();
    if (!r.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(QString::fromLatin1(t)));
    return r;
}

// Splits text into lines and cuts long ones into pieces of at most colunas bytes, without regard
// to word limits: a line of 100 bytes at 42 columns gives pieces of 42, 42 and 16. colunas must be
// at least 1, otherwise p would not advance and the inner loop would not end.
QList<QByteArray> quebra(const QByteArray &texto, int colunas)
{
    QByteArray t = texto;
    // CR LF is reduced to LF first, so that no stray CR is printed or counted as a column.
    t.replace("\r\n", "\n");
    // A final line end closes the last line; it opens no empty one.
    if (t.endsWith('\n'))
        t.chop(1);
    QList<QByteArray> r;
    for (const QByteArray &l : t.split('\n')) {
        qsizetype p = 0;
        // Testing after the body keeps blank lines: an empty line still adds one empty piece,
        // which prints as a line feed in a report.
        do {
            r << l.mid(p, colunas);
            p += colunas;
        } while (p < l.size());
    }
    return r;
}
} // namespace

// Shared by both directions: PacoteEnvio appends this byte and setResposta compares it, in both
// cases over the bytes between SOH and the checksum itself.
quint8 CalculaChkSum(const QByteArray &b) { return quint8(SomaBytes(b) & 0xFF); }

// --- command ---------------------------------------------------------------------------------

void TVURiECFNCRComando::setComando(const QByteArray &cmd)
{
    // Starting a new command wipes the parameters and the timeout of the previous one, so both
    // have to be set after this call, as envia does.
    fsComando = cmd;
    // Runs from 1 to 255 and then back to 1, skipping 0. A cleared answer has sequence 0, so it
    // can not be mistaken for the answer to a command.
    fsSeq = fsSeq >= 255 ? 1 : fsSeq + 1;
    fsParams.clear();
    TimeOut = 0;
}

// Layout of the packet: SOH, sequence, command number as one byte, length of the parameter block,
// the block, checksum. Each parameter is followed by a backslash, the last one too. Command "21"
// with parameter "07" and sequence 5 gives the hex bytes 01 05 15 03 30 37 5C and then the
// checksum.
QByteArray TVURiECFNCRComando::PacoteEnvio() const
{
    if (fsComando.isEmpty())
        return {};
    QByteArray bloco;
    for (const QByteArray &p : fsParams)
        bloco += p + '\\';
    // The length travels in a single byte, so the block can not exceed 255 bytes, and the
    // backslashes count towards it: three parameters of 84 bytes make 255 and still fit. Throwing
    // here happens before anything is written to the port.
    if (bloco.size() > 255)
        throw EVURiECFCMDInvalido(
            QStringLiteral("Comando %1: %2 bytes de parâmetros; a impressora aceita no máximo 255.")
                .arg(QString::fromLatin1(fsComando))
                .arg(bloco.size()));
    // Starting with a QByteArray makes each following plus an append; adding the bare char values
    // first would sum them as integers. The checksum covers this body and leaves SOH out.
    const QByteArray corpo = QByteArray(1, char(fsSeq)) + char(fsComando.toInt()) + char(bloco.size()) + bloco;
    return SOH + corpo + char(CalculaChkSum(corpo));
}

// --- answer ----------------------------------------------------------------------------------

QString TVURiECFNCRResposta::Texto(int grupo, int detalhe)
{
    // Linear search where detail -1 matches any detail of its group: group 4 with detail 9 still
    // yields "Falta parâmetro.". A pair that is not in the table gives an empty string, not an
    // error.
    for (const ErroNCR &e : erros)
        if (e.grupo == grupo && (e.detalhe == -1 || e.detalhe == detalhe))
            return QString::fromUtf8(e.texto);
    return {};
}

// Taken from the array itself, so it follows the table when rows are added or removed.
int TVURiECFNCRResposta::TamanhoTabela() { return int(std::size(erros)); }

// Field widths in bytes for the answer to each command, in the order the printer sends them;
// setResposta cuts the data with them. Command 65, for example, answers one byte and then six.
// Callers address the fields from 1, so inserting or dropping a width shifts the Param numbers
// used throughout the driver.
QList<int> TVURiECFNCRResposta::Larguras(int cmd)
{
    switch (cmd) {
    case 1: return {20, 1, 20, 7, 20, 19, 6, 6, 1};
    case 3: return {3, 20, 20, 20, 18, 6, 6, 1};
    case 7: return {3};
    case 12: return {6, 6, 1};
    case 15: return {4};
    case 60: return {1, 6, 6, 6, 1, 4, 6, 3, 18, 6};
    case 63: return {1};
    case 64: return {2, 2, 4, 1, 1};
    case 65: return {1, 6};
    case 66: return {1, 1, 1};
    case 67: return {1};
    case 68: return {1};
    case 69: return {18};
    case 70: return {18};
    case 71: return {18};
    case 72: return {18, 18};
    case 74: return {18, 4, 4, 4, 4};
    case 76: return {6, 18};
    case 160: return {2};
    case 161: return {4, 6, 6, 1};
    case 162: return {15, 6, 6, 1};
    case 163: return {2};
    case 165: return {2};
    case 166: return {1, 15, 6, 6, 1};
    case 167: return {2};
    case 169: return {2};
    case 187: return {3, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 2, 4};
    case 189: return {2, 2, 2, 6, 6, 1};
    case 220: return {6};
    case 221: return {6};
    case 224: return {4, 4, 4};
    case 225: return {2, 2, 1, 2, 18};
    case 226: return {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The CMC7 code: the whole data part as one field.
    case 216: return {255};
    // A command without an entry yields no fields. This suits commands whose answer matters only
    // as a success, but one whose data is to be read needs a case here first.
    default: return {};
    }
}

// Parses a complete answer frame into sequence, command, checksum and fields. An empty argument is
// the way to reset the object; EnviaComando_ECF uses it before each send.
void TVURiECFNCRResposta::setResposta(const QByteArray &r)
{
    // Everything is cleared before the first check, so a rejected frame leaves no fields from the
    // previous command behind.
    fsParams.clear();
    fsSeq = fsCmd = fsChkSum = 0;
    fsRetorno.clear();
    fsResposta.clear();
    if (r.isEmpty())
        return;
    fsResposta = r;
    if (r.at(0) != SOH && r.at(0) != CAN)
        throw EVURiECFErro(QStringLiteral("Resposta inválida. Não inicia com SOH (01) ou CAN (24) "));
    // A refusal carries no data fields: the bytes at offsets 3 and 4 are the error group and
    // detail. It returns before the checksum test, and sequence and command stay 0.
    if (r.at(0) == CAN) {
        fsRetorno = r.mid(3, 2);
        return;
    }
    // The checksum is the last byte received and is verified before any other byte is interpreted.
    // It covers the frame without its first and last byte, the same span that PacoteEnvio sums.
    fsChkSum = quint8(r.at(r.size() - 1));
    const QByteArray meio = r.mid(1, r.size() - 2);
    if (fsChkSum != CalculaChkSum(meio))
        throw EVURiECFErro(QString::fromLatin1(meio) + QStringLiteral(" | ") + QString::fromLatin1(r)
                           + QStringLiteral("Resposta inválida. CheckSum da Resposta não está correto."));
    fsSeq = quint8(Byte(r, 1));
    fsCmd = quint8(Byte(r, 2));
    // The data length takes two bytes, low byte first: hex 2C 01 means 44 + 256 = 300.
    // VerificaFimLeitura does the same sum to decide when the frame is complete, so the two must
    // stay in step.
    const int n = quint8(Byte(r, 3)) + 256 * quint8(Byte(r, 4));
    const QByteArray dados = r.mid(5, n);
    int p = 0;
    // Fields have no separators and are found by adding up the widths. If the data is shorter than
    // the widths demand, mid yields short or empty fields and no error is raised here.
    for (int w : Larguras(fsCmd)) {
        fsParams << dados.mid(p, w);
        p += w;
    }
}

// --- driver ----------------------------------------------------------------------------------

TVURiECFNCR::TVURiECFNCR(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // The line parameters are set on the device before it is opened by Ativar: 115200 baud, 8 data
    // bits, no parity, 1 stop bit, no handshake. A driver built without a device skips this step.
    if (TVURiDevice *d = Device()) {
        d->setBaud(115200);
        d->setData(8);
        d->setParity(TVURiSerialParity::pNone);
        d->setStop(TVURiSerialStop::s1);
        d->setHandShake(TVURiHandShake::hsNenhum);
    }
    // Three decimals for quantities and two for prices are the starting values. The column count
    // is missing here because Ativar reads it from the printer.
    fpDecimaisQtd = 3;
    fpDecimaisPreco = 2;
    fpModeloStr = QStringLiteral("NCR 7167/7197");
    fpMFD = fpTermica = fpIdentificaConsumidorRodape = true;
}

// Writes a number the way the commands take it: decimal comma, no trailing zeros, at most nine
// decimals. 12.5 becomes "12,5" and 3 becomes "3".
QByteArray TVURiECFNCR::Num(double v)
{
    QByteArray t = QByteArray::number(v, 'f', 9);
    // Stripping goes on only while a point is left. "100.000000000" loses its decimals, then the
    // point, and stops at "100"; without that condition the zeros of the integer part would go
    // too.
    while (t.contains('.') && (t.endsWith('0') || t.endsWith('.')))
        t.chop(1);
    // A tiny negative such as -1e-12 prints as "-0.000000000" and is stripped to "-0", so the sign
    // is dropped here.
    if (t == "-0")
        t = "0";
    return t.replace('.', ',');
}

// Shared handling of a DC1 reply. The caller owns the counter and passes it by reference, so each
// waiting loop has its own allowance; one attempt beyond LimiteOcupado throws, naming the phase.
// Being busy does not count as a communication failure and does not ask the operator anything.
void TVURiECFNCR::ocupado(const QString &fase, int &vezes)
{
    if (++vezes > LimiteOcupado)
        throw EVURiECFSemResposta(QStringLiteral("Impressora %1 ocupada (DC1) por mais de %2 tentativas: %3")
                                      .arg(ModeloStr())
                                      .arg(LimiteOcupado)
                                      .arg(fase));
    // The clamp matters because a negative pause converted to an unsigned long would become an
    // enormous sleep.
    QThread::msleep(ulong(qMax(0, PausaOcupadoMs)));
}

bool TVURiECFNCR::ComandoDeLeitura(const QByteArray &cmd) const
{
    // `cmd`: the command's number. The identification (1, 3, 7, 189), the clock (12), the state
    // and counters (60, 64, 65, 66, 67, 220, 221), the totals (69..72, 76) and the tables
    // (160..169).
    static const QList<QByteArray> leituras = {"1",   "3",   "7",   "12",  "60",  "64",  "65",  "66",  "67",
                                               "69",  "70",  "71",  "72",  "76",  "160", "161", "162", "163",
                                               "164", "165", "166", "167", "168", "169", "189", "220", "221"};
    // The match is on exact text, so the number has to be written as envia's callers write it,
    // without leading zeros. A new reading command added to the driver is not recognised here
    // until it is listed.
    return leituras.contains(cmd);
}

// Sends the command already held in fsNCRComando and ignores its argument. First the packet is
// written until the printer replies ACK, then ENQ is sent until something other than DC1 comes
// back. The return value is empty: callers find the result in fsNCRResposta. Trouble in either
// phase ends in EVURiECFSemResposta.
QByteArray TVURiECFNCR::EnviaComando_ECF(const QByteArray &)
{
    // Built before any state is touched, so an oversized command throws while the previous answer
    // and the port are still as they were. It is also built only once, which keeps the same
    // sequence number on each resend.
    const QByteArray pacote = fsNCRComando.PacoteEnvio();
    ComandoEnviado.clear();
    RespostaComando.clear();
    // Without this reset, a command that fails could leave the fields of the one before it to be
    // read as its own.
    fsNCRResposta.setResposta({});
    const int antes = TimeOut();
    // A command can only lengthen the configured timeout, not shorten it: with 3 configured, a
    // command value of 0 changes nothing and a value of 7 applies for this command alone.
    if (fsNCRComando.TimeOut > antes)
        setTimeOut(fsNCRComando.TimeOut);
    // Puts the configured timeout back from a destructor, because this function leaves by
    // exceptions as often as by its return.
    struct Restaura
    {
        TVURiECFNCR *d;
        int t;
        ~Restaura() { d->setTimeOut(t); }
    } restaura{this, antes};
    TVURiDevice *dev = Device();
    if (dev && dev->IsSerialPort() && dev->Ativo()) {
        // Lowering DTR and RTS is best effort; a port that refuses it must not stop the command
        // from being sent.
        try {
            dev->Serial().setDTR(false);
            dev->Serial().setRTS(false);
        } catch (const std::exception &) {
        }
    }

    int falhas = 0, vezesOcupado = 0;
    for (;;) {
        if (dev)
            dev->Limpar();
        if (!EscreveComandoPorta(pacote))
            continue;
        quint8 b = 0;
        try {
            // With no device the packet counts as acknowledged, so the driver can go on to the
            // answer phase without hardware behind it.
            b = dev ? dev->LeByte(2000) : ACK;
        } catch (const std::exception &) {
            // A failed read is folded into 0, which the code below reports as a printer that does
            // not respond.
            b = 0;
        }
        if (b == ACK)
            break;
        // The packet was not accepted yet, so after the pause the loop writes it again from the
        // start.
        if (b == quint8(DC1)) {
            ocupado(QStringLiteral("envio"), vezesOcupado);
            continue;
        }
        QString msg;
        if (b == 0)
            msg = QStringLiteral("Impressora %1 não responde (ACK = 0)").arg(ModeloStr());
        else if (b == quint8(NAK))
            msg = QStringLiteral("Impressora %1 não reconheceu o Comando\r\n (NAK)").arg(ModeloStr());
        else
            msg = QStringLiteral("Erro. Resposta da Impressora %1 inválida\r\n (ACK = %2)").arg(ModeloStr()).arg(b);
        if (dev)
            dev->Limpar();
        // The counter is tested first, so the 51st failure throws without asking the operator;
        // before that, refusing the retry ends the loop. The cable advice appears only in the
        // question, while the exception carries the plain message.
        if (++falhas > 50 || !DoOnMsgRetentar(msg + ConselhoCabos(), QStringLiteral("LerACK")))
            throw EVURiECFSemResposta(msg);
    }
    // Recorded only after the ACK, so it stays empty when the printer did not accept the packet.
    ComandoEnviado = pacote;
    QThread::msleep(ulong(qMax(0, PausaAntesDoPollMs)));

    QString erro;
    // The busy count starts again: attempts spent while sending do not shorten the wait for the
    // answer.
    vezesOcupado = 0;
    for (;;) {
        if (dev)
            dev->EnviaByte(quint8(ENQ));
        AguardaRespostaECF();
        const quint8 c = quint8(Byte(RespostaComando, 0));
        // Only the ENQ is repeated here. The command was already acknowledged, and writing the
        // packet again would submit it a second time.
        if (c == quint8(DC1)) {
            ocupado(QStringLiteral("resposta"), vezesOcupado);
            continue;
        }
        if (c == 0) {
            erro = QStringLiteral("Impressora %1 não responde (SOH = 0)").arg(ModeloStr());
        } else if (c == quint8(NAK)) {
            erro = QStringLiteral("Impressora %1 não reconheceu o Comando\r\n (NAK)").arg(ModeloStr());
        } else if (c == quint8(CAN)) {
            fsNCRResposta.setResposta(RespostaComando);
            // Both numbers are padded to three digits, so group 12 with detail 15 gives "012/015".
            // totalDoDocumento and FechaRelatorio look for exactly that text in the exception
            // message, so this format can not change without changing them.
            erro = QStringLiteral("Erro: %1/%2 - %3")
                       .arg(QString::fromLatin1(Zeros(quint8(Byte(fsNCRResposta.Retorno(), 0)), 3)),
                            QString::fromLatin1(Zeros(quint8(Byte(fsNCRResposta.Retorno(), 1)), 3)),
                            fsNCRResposta.DescRetorno());
        } else if (c != quint8(SOH)) {
            erro = QStringLiteral("Erro. Resposta da Impressora %1 inválida\r\n (SOH = %2)").arg(ModeloStr()).arg(c);
        } else {
            try {
                fsNCRResposta.setResposta(RespostaComando);
                // A frame can be intact and still belong to another command; the sequence number
                // ties it to the packet just sent.
                if (fsNCRResposta.Seq() != fsNCRComando.Seq())
                    erro = QStringLiteral("Sequencia de Resposta diferente da enviada");
            } catch (const EVURiECFErro &e) {
                erro = e.Message();
            }
        }
        // Only busy replies are polled again. Any other outcome, good or bad, ends the loop, and
        // the operator is not offered a retry at this stage.
        break;
    }
    if (!erro.isEmpty())
        throw EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: %1\n\n%2").arg(ModeloStr(), erro));
    // Reached only when the command succeeded; the pause is chosen by command number.
    PausaAposComando(fsNCRComando.Comando());
    return {};
}

// Tells whether the bytes received so far form a complete answer. A lone DC1 is complete, because
// busy is a one-byte reply. Nothing else is decided before five bytes, since the length sits at
// offsets 3 and 4 of a good answer and the error group and detail sit in the same place of a
// refusal.
bool TVURiECFNCR::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    if (Retorno.isEmpty())
        return false;
    if (Retorno.at(0) == DC1)
        return true;
    if (Retorno.size() < 5)
        return false;
    // The 6 stands for the five bytes before the data plus the checksum after it. An answer with 7
    // data bytes, such as that of command 65, is complete at 13.
    if (Retorno.at(0) == SOH)
        return Retorno.size() >= quint8(Retorno.at(3)) + 256 * quint8(Retorno.at(4)) + 6;
    return true;
}

// Asks the printer which sequence number it is at and continues from there. The reply is SYN
// followed by that number: after a reply of 41, the next setComando sends 42. It has to precede
// the first command, and without a device it does nothing.
void TVURiECFNCR::Sincroniza()
{
    TVURiDevice *dev = Device();
    if (!dev)
        return;
    int vezes = 0, falhas = 0;
    for (;;) {
        dev->Limpar();
        dev->EnviaByte(quint8(SYN));
        quint8 b = 0;
        try {
            b = dev->LeByte(200);
        } catch (const std::exception &) {
        }
        if (b == quint8(SYN)) {
            // When the second byte does not arrive the number stays 0, so the next command goes
            // out with 1.
            quint8 s = 0;
            try {
                s = dev->LeByte(200);
            } catch (const std::exception &) {
            }
            fsNCRComando.setSeq(s);
            return;
        }
        if (b == quint8(DC1)) {
            ocupado(QStringLiteral("sincronismo"), vezes);
            continue;
        }
        const QString msg = QStringLiteral("Impressora %1 não responde ").arg(ModeloStr());
        dev->Limpar();
        // Same policy as in sending: up to 50 failures may be retried with the operator's consent,
        // and busy replies are counted apart.
        if (++falhas > 50 || !DoOnMsgRetentar(msg + ConselhoCabos(), QStringLiteral("Sincronismo")))
            throw EVURiECFSemResposta(msg);
    }
}

void TVURiECFNCR::Ativar()
{
    // Checked before anything is opened, because the protocol here relies on a serial port.
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(ModeloStr()));
    // Two steps are handed to Ativa: opening through the base class, then the dialogue with the
    // printer. A failure in the second is reported as EVURiECFNaoInicializado.
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // The cached identification belongs to whichever printer was connected before, so it
              // is dropped and read again on demand. The cheque flags start as false and are
              // raised only by what the printer reports.
              fsNumLoja.clear();
              fsCNPJ.clear();
              fsIE.clear();
              fsHorarioVerao.clear();
              fsImprimeCheque = fsLeituraCMC7 = false;
              try {
                  // Comes before command 63 because each answer must echo the sequence number of
                  // its command.
                  Sincroniza();
                  if (envia("63").Param(1) != "0")
                      throw EVURiECFErro(QStringLiteral("Impressora em intervenção técnica"));
                  const TVURiECFNCRResposta &r = envia("187");
                  bool ok = false;
                  // Field 12 of the answer is two bytes wide, enough for "48". Text that is not a
                  // number falls back to 48 columns.
                  const int col = r.Param(12).trimmed().toInt(&ok);
                  fpColunas = ok ? col : 48;
                  fsImprimeCheque = r.Param(3) == "1";
                  fsLeituraCMC7 = r.Param(6) == "1";
              } catch (const std::exception &e) {
                  // The cause stays in the message: the operator needs it to act.
                  const auto *ex = dynamic_cast<const Exception *>(&e);
                  // The driver's own exceptions carry their text as QString through Message(); for
                  // other standard exceptions what() is decoded with the local encoding.
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1\r\n%2")
                                                    .arg(ModeloStr(), ex ? ex->Message() : QString::fromLocal8Bit(e.what())));
              }
          });
}

// Single entry for the driver's commands. The result is a reference to the one answer object, so
// whatever is needed from it must be copied before the next envia, including one hidden in another
// method such as GetDataHora.
const TVURiECFNCRResposta &TVURiECFNCR::envia(const QByteArray &cmd, const QList<QByteArray> &params, int timeout)
{
    // Must come first: setComando clears both the parameters and the timeout that the next lines
    // fill in.
    fsNCRComando.setComando(cmd);
    for (const QByteArray &p : params)
        fsNCRComando.AddParam(p);
    fsNCRComando.TimeOut = timeout;
    EnviaComando(QByteArray());
    return fsNCRResposta;
}

// --- state and registers ---------------------------------------------------------------------

TVURiECFEstado TVURiECFNCR::GetEstado()
{
    // Answers without touching the port when the driver is not active.
    if (!Ativo()) {
        fpEstado = TVURiECFEstado::estNaoInicializada;
        return fpEstado;
    }
    // Stored before the first command, so if one of them throws, the remembered state is unknown
    // instead of an outdated one that LeituraX would act on.
    fpEstado = TVURiECFEstado::estDesconhecido;
    TVURiECFEstado e = TVURiECFEstado::estDesconhecido;
    const TVURiECFNCRResposta &r65 = envia("65");
    // Both fields are copied now because command 60 and GetDataHora below replace the answer that
    // r65 refers to.
    const QByteArray f1 = r65.Param(1), f2 = r65.Param(2);
    if (f1 == "9") {
        e = TVURiECFEstado::estRequerZ;
    } else if (f1 == "1" && f2 == "000000") {
        // With no movement date open, the date in field 2 of command 60 decides between waiting
        // and opening. For "100324" the limit is 11 March 2024 at 02:00: at 01:30 that day the
        // printer is still blocked, at 08:00 it wants the X reading.
        const QByteArray d60 = envia("60").Param(2);
        QDateTime limite;
        if (d60 != "000000")
            limite = QDateTime(dataDDMMAA(d60).addDays(1), QTime(2, 0));
        const QDateTime agora = GetDataHora();
        // A date of "000000" leaves the limit invalid, and this counts as ready for the X reading.
        // The comparison is strict, so exactly 02:00 is still blocked.
        e = !limite.isValid() || agora > limite ? TVURiECFEstado::estRequerX : TVURiECFEstado::estBloqueada;
    }
    const TVURiECFNCRResposta &r64 = envia("64");
    const QByteArray doc = r64.Param(1), fase = r64.Param(2);
    // The document codes are the same numbers as the details of group 12 in the error table: 4
    // fiscal coupon, 7 non-fiscal, 9 card voucher, 14 report, 15 at rest. They count only when
    // command 65 has not settled the state already.
    if (e == TVURiECFEstado::estDesconhecido) {
        if (doc == "15")
            e = TVURiECFEstado::estLivre;
        else if (fase >= "04")
            e = TVURiECFEstado::estPagamento;
        else if (doc == "04")
            e = TVURiECFEstado::estVenda;
        else if (doc == "14")
            e = TVURiECFEstado::estRelatorio;
        else if (doc == "07" || doc == "09")
            e = TVURiECFEstado::estNaoFiscal;
    }
    fpEstado = e;
    return fpEstado;
}

// Date and time come from one answer, so they can not straddle midnight. The daylight-saving flag
// arrives with them and is kept for GetHorarioVerao.
QDateTime TVURiECFNCR::GetDataHora()
{
    const TVURiECFNCRResposta &r = envia("12");
    const QDate d = dataDDMMAA(r.Param(1));
    const QByteArray h = r.Param(2);
    bool ok1, ok2, ok3;
    const QTime t(h.mid(0, 2).toInt(&ok1), h.mid(2, 2).toInt(&ok2), h.mid(4, 2).toInt(&ok3));
    // Also rejects digits that form no real time, such as "240000". The flag below is updated only
    // once date and time have both proved valid.
    if (!ok1 || !ok2 || !ok3 || !t.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(QString::fromLatin1(h)));
    fsHorarioVerao = QString::fromLatin1(r.Param(3));
    return QDateTime(d, t);
}

bool TVURiECFNCR::GetHorarioVerao()
{
    // An empty flag means it was not read yet. After that the stored value is used until
    // GetDataHora runs again or Ativar clears it.
    if (fsHorarioVerao.isEmpty())
        GetDataHora();
    return fsHorarioVerao == QLatin1String("1");
}

QString TVURiECFNCR::GetNumVersao()
{
    const TVURiECFNCRResposta &r = envia("189", {"0"});
    return QString::fromLatin1(r.Param(1) + "." + r.Param(2) + "." + r.Param(3));
}

QString TVURiECFNCR::GetNumLoja()
{
    // One command fills three caches, the store number, CNPJ and IE, so asking for one of them
    // saves the trips for the others. An empty string marks a value that was not read.
    if (fsNumLoja.isEmpty()) {
        const TVURiECFNCRResposta &r = envia("3", {"0"});
        fsNumLoja = QString::fromLatin1(r.Param(1));
        fsCNPJ = QString::fromLatin1(r.Param(2));
        fsIE = QString::fromLatin1(r.Param(3));
    }
    return fsNumLoja;
}

QString TVURiECFNCR::GetCNPJ()
{
    // Loaded through GetNumLoja, which asks the printer only while its own cache is empty. IE
    // works the same way.
    if (fsCNPJ.isEmpty())
        GetNumLoja();
    return fsCNPJ;
}

QString TVURiECFNCR::GetIE()
{
    if (fsIE.isEmpty())
        GetNumLoja();
    return fsIE;
}

// Fits commands whose first field is an amount in cents without a decimal sign:
// "000000000000012345" gives 123.45. Where the amount is the second field, as in 72 and 76, the
// callers read it themselves.
double TVURiECFNCR::total(const QByteArray &cmd, const QByteArray &p) { return round2(Valor(envia(cmd, {p}).Param(1).trimmed(), 2)); }

// The difference is rounded again because subtracting two doubles can leave a residue below a
// cent.
double TVURiECFNCR::GetVendaBruta() { return round2(std::fabs(GetGrandeTotal() - total("71", "10"))); }

double TVURiECFNCR::totalDoDocumento(const QByteArray &p)
{
    try {
        return total("70", p);
    } catch (const EVURiECFSemResposta &e) {
        // Error 012/015 says the printer is at rest, so with no document open the total is 0.
        // Other errors go on to the caller unchanged. The test depends on the message text built
        // in EnviaComando_ECF.
        if (e.Message().contains(QStringLiteral("012/015")))
            return 0;
        throw;
    }
}

QDateTime TVURiECFNCR::GetDataMovimento()
{
    const QByteArray d = envia("65").Param(2);
    // Zeros mean that no movement date is open, and the result is a null date. The test must
    // precede dataDDMMAA, which throws on zeros.
    if (d == "000000")
        return {};
    return QDateTime(dataDDMMAA(d), QTime(0, 0));
}

// --- tables ----------------------------------------------------------------------------------

void TVURiECFNCR::CarregaAliquotas()
{
    // The base method runs first, and the loop below then adds to fpAliquotas. If a command fails
    // midway the list is reset, so a half-filled table is not kept as if it were complete.
    TVURiECFClass::CarregaAliquotas();
    try {
        const int n = int(Inteiro(envia("160", {"1"}).Param(1)));
        for (int i = 1; i <= n; ++i) {
            const QByteArray idx = Zeros(i, 2);
            // The rate arrives as hundredths in four digits: "1800" becomes 18.00.
            const double aliq = round2(double(Inteiro(envia("161", {"1", idx}).Param(1))) / 100.0);
            // The register holds cents like every other total.
            const double tot = round2(Valor(envia("72", {"1", Num(aliq)}).Param(2).trimmed(), 2));
            auto *a = new TVURiECFAliquota;
            a->Indice = QString::fromLatin1(idx);
            a->Aliquota = aliq;
            a->Total = tot;
            fpAliquotas->Add(a);
        }
    } catch (...) {
        fpAliquotas.reset();
        throw;
    }
}

void TVURiECFNCR::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &)
{
    envia("100", {Tipo.toUpper() == QLatin1Char('T') ? "1" : "0", Num(Aliquota)});
    // The command sends no index, so the table is read again to learn where the printer put the
    // new rate.
    CarregaAliquotas();
}

void TVURiECFNCR::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    try {
        // Command 167 gives the count, 168 starts the listing and each 169, which takes no
        // parameter, hands over the next index. The order matters: 168 has to come before the
        // loop, and there must be one 169 for each entry.
        const int n = int(Inteiro(envia("167").Param(1)));
        envia("168");
        for (int i = 0; i < n; ++i) {
            // Copied before command 166, whose answer takes the place of this one. The same index
            // then selects the description and the flag that allows a linked voucher.
            const QByteArray idx = envia("169").Param(1);
            const TVURiECFNCRResposta &r = envia("166", {idx});
            auto *f = fpFormasPagamento->New();
            f->Indice = QString::fromLatin1(idx);
            f->Descricao = DecodificarPaginaDeCodigoECF(r.Param(2).trimmed());
            f->PermiteVinculado = r.Param(1) == "1";
        }
    } catch (...) {
        // Dropping the list makes a later LerTotaisFormaPagamento load it again instead of
        // totalling a partial one.
        fpFormasPagamento.reset();
        throw;
    }
}

void TVURiECFNCR::LerTotaisFormaPagamento()
{
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    for (int k = 0; k < fpFormasPagamento->Count(); ++k) {
        TVURiECFFormaPagamento *f = (*fpFormasPagamento)[k];
        // The total is the first field of command 74, so the shared helper fits. One command is
        // sent per payment method.
        f->Total = total("74", f->Indice.toLatin1());
    }
}

namespace {
// Indices compared as numbers: the printer may list "02" where the driver counts 2.
template <class L>
bool ocupada(L *lista, int n)
{
    // A null list counts as having nothing in use. An index that is not a number converts to 0,
    // and that matches no position, as callers ask from 1 upwards.
    for (int k = 0; lista && k < lista->Count(); ++k)
        if ((*lista)[k]->Indice.trimmed().toInt() == n)
            return true;
    return false;
}
} // namespace

void TVURiECFNCR::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    TVURiECFFormasPagamento *lista = FormasPagamento();
    bool ok = false;
    // A position from 1 to 20 is honoured, or refused when taken. Empty text, letters or a number
    // such as 25 mean "choose one".
    int n = Posicao.trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= 20) {
        if (ocupada(lista, n))
            throw EVURiECFErro(QStringLiteral("Já existe uma Forma de Pagamento na posição %1").arg(n));
    } else {
        n = 0;
        // The automatic choice starts at 2, so position 1 is filled only when asked for by number.
        // With 2 and 3 taken, the result is 4.
        for (int i = 2; i <= 20 && n == 0; ++i)
            if (!ocupada(lista, i))
                n = i;
        if (n == 0)
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Formas de Pagamento"));
    }
    // Cut to 15 bytes, the width in which command 166 gives the description back, so the local
    // entry below agrees with what a reload would show.
    const QByteArray desc = Descricao.left(15);
    envia("109", {QByteArray::number(n), PermiteVinculado ? "1" : "0", desc});
    // Unlike the other tables, this one is updated in place instead of being read again. It
    // happens after command 109 succeeded, so a refusal leaves the list as it was.
    if (fpFormasPagamento) {
        auto *f = fpFormasPagamento->New();
        f->Indice = QString::number(n);
        f->Descricao = DecodificarPaginaDeCodigoECF(desc);
        f->PermiteVinculado = PermiteVinculado;
    }
}

void TVURiECFNCR::CarregaComprovantesNaoFiscais()
{
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    try {
        // Same listing dialogue as for payment methods, with 163 for the count, 164 to start, 165
        // for the next index and 162 for the description.
        const int n = int(Inteiro(envia("163").Param(1)));
        envia("164");
        for (int i = 0; i < n; ++i) {
            const QByteArray idx = envia("165").Param(1);
            const TVURiECFNCRResposta &r = envia("162", {idx});
            auto *c = fpComprovantesNaoFiscais->New();
            c->Indice = QString::fromLatin1(idx);
            c->Descricao = DecodificarPaginaDeCodigoECF(r.Param(1).trimmed());
        }
    } catch (...) {
        fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFNCR::LerTotaisComprovanteNaoFiscal()
{
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    for (int k = 0; k < fpComprovantesNaoFiscais->Count(); ++k) {
        TVURiECFComprovanteNaoFiscal *c = (*fpComprovantesNaoFiscais)[k];
        // The answer holds the counter in six bytes and then the total in eighteen, so the helper
        // that reads field 1 as an amount does not fit here.
        const TVURiECFNCRResposta &r = envia("76", {c->Indice.toLatin1()});
        c->Contador = int(Inteiro(r.Param(1)));
        c->Total = round2(Valor(r.Param(2).trimmed(), 2));
    }
}

void TVURiECFNCR::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &, const QString &)
{
    TVURiECFComprovantesNaoFiscais *lista = ComprovantesNaoFiscais();
    int n = 0;
    // Takes the lowest free position from 1 to 20; the two unnamed arguments have no influence on
    // it. The table is read back after programming, so the list shows what the printer stored.
    for (int i = 1; i <= 20 && n == 0; ++i)
        if (!ocupada(lista, i))
            n = i;
    if (n == 0)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos Comprovantes não Fiscais"));
    envia("104", {QByteArray::number(n), Descricao});
    CarregaComprovantesNaoFiscais();
}

// --- documents -------------------------------------------------------------------------------

TVURiECFAliquota *TVURiECFNCR::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QString a = AliquotaICMS.trimmed().toUpper();
    if (a.startsWith(QLatin1Char('F')) || a.startsWith(QLatin1Char('I')) || a.startsWith(QLatin1Char('N'))) {
        AliquotaICMS = a.left(1);
        return nullptr;
    }
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFNCR::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                            double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                            const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // The total is cut to cents, not rounded: 1.5 x 1.999 = 2.9985 gives 2.99. Rounding to nine
    // decimals first removes the noise of the multiplication.
    const double produto = std::round(ValorUnitario * Qtd * 1e9) / 1e9;
    // The small addition saves exact cents from binary error: 0.29 * 100 is 28.999999999999996 in
    // a double and would be cut to 28.
    const double totalItem = std::trunc(produto * 100.0 + 1e-7) / 100.0;
    // The limits are in bytes after the code page conversion. They hold for single fields only;
    // PacoteEnvio still checks that the whole item fits in 255 bytes.
    QList<QByteArray> p = {CodificarPaginaDeCodigoECF(Codigo).left(14), CodificarPaginaDeCodigoECF(Descricao).left(233),
                           Num(Qtd), CodificarPaginaDeCodigoECF(Unidade).left(3), Num(ValorUnitario), Num(totalItem)};
    bool inteiro = false;
    const int k = AliquotaECF.trimmed().toInt(&inteiro);
    if (inteiro) {
        // A number is looked up first as a two-digit index, 5 as "05", and then as a position in
        // the loaded table counting from 1. If neither finds an entry, it throws before the item
        // is sent.
        TVURiECFAliquota *al = AchaICMSIndice(QString::fromLatin1(Zeros(k, 2)));
        if (!al && Aliquotas() && k >= 1 && k <= Aliquotas()->Count())
            al = (*Aliquotas())[k - 1];
        if (!al)
            throw EVURiECFCMDInvalido(QStringLiteral("Aliquota não encontrada: %1").arg(AliquotaECF));
        p << "1" << Decimal(al->Aliquota, 2, ',');
    } else {
        const QString a = AliquotaECF.trimmed().toUpper();
        p << (a == QLatin1String("F") ? "3" : a == QLatin1String("N") ? "4" : "2") << "0,00";
    }
    envia("30", p);
    // The adjustment is a command of its own and refers to an item already registered, so it must
    // follow command 30. If it is refused, the item remains on the coupon.
    if (ValorDescontoAcrescimo > 0) {
        double v = ValorDescontoAcrescimo;
        // A percentage is turned into an amount in cents before sending: 10 percent of 50.00 goes
        // as "5". A plain value is sent as given.
        if (TipoDescontoAcrescimo == QLatin1String("%"))
            v = double(Numero(totalItem * ValorDescontoAcrescimo / 100.0, 2, 18).toLongLong()) / 100.0;
        envia(DescontoAcrescimo == QLatin1String("D") ? "31" : "33", {"0", Num(v)});
    }
}

void TVURiECFNCR::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The sign selects the command, 38 for a discount and 40 for a surcharge, and the amount
    // itself is sent positive. Zero sends neither, only the subtotal, which comes after the
    // adjustment.
    if (DescontoAcrescimo != 0)
        envia(DescontoAcrescimo < 0 ? "38" : "40", {Num(std::fabs(DescontoAcrescimo))});
    envia("36");
}

void TVURiECFNCR::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool, int)
{
    // The note shares the 255-byte block with the other fields, and a longer one makes PacoteEnvio
    // throw.
    envia("42", {CodFormaPagto.toLatin1(), "1", Num(Valor), Observacao});
}

void TVURiECFNCR::FechaCupom(const QByteArray &Observacao, int)
{
    TVURiECFConsumidor &c = Consumidor();
    // The consumer's data goes out once per document. The mark is set only after command 207
    // succeeded, so if it fails, the next close tries again.
    if (!c.Enviado()) {
        const QByteArray end = CodificarPaginaDeCodigoECF(c.Endereco());
        // The address is spread over two fields of 40 and 39 bytes; what lies beyond byte 79 is
        // not printed.
        envia("207", {CodificarPaginaDeCodigoECF(c.Documento()).left(20), CodificarPaginaDeCodigoECF(c.Nome()).left(30),
                      end.mid(0, 40), end.mid(40, 39)});
        c.setEnviado(true);
    }
    if (!Observacao.trimmed().isEmpty()) {
        // Every line of the observation, two per command, up to the footer's limit.
        const QList<QByteArray> linhas = quebra(Observacao, 42).mid(0, qMax(2, NumMaxLinhasRodape()));
        for (int i = 0; i < linhas.size(); i += 2) {
            // Lines go in pairs, so five lines take three commands and the last of them carries a
            // single parameter.
            QList<QByteArray> par = {linhas.at(i)};
            if (i + 1 < linhas.size())
                par << linhas.at(i + 1);
            envia("233", par);
        }
    }
    // Closing comes last, since the consumer and the note belong to the document that is still
    // open.
    envia("22");
}

QByteArray TVURiECFNCR::AchaSequenciaPagamento(const QString &CodFormaPagto)
{
    const TVURiECFNCRResposta &r = envia("224");
    // The count has to be taken before the loop, because each command 225 overwrites the answer
    // that r refers to. It is field 1 when no code is given and field 3 when searching for one.
    const int n = int(Inteiro((CodFormaPagto.isEmpty() ? r.Param(1) : r.Param(3)).trimmed()));
    for (int i = 1; i <= n; ++i) {
        const TVURiECFNCRResposta &p = envia("225", {QByteArray::number(i)});
        // Without a code the first payment whose third field is "2" is returned; with one, the
        // first whose fourth field equals it. The code is compared as text in a two-byte field, so
        // "2" does not find "02". No match gives an empty result.
        if (CodFormaPagto.isEmpty() ? p.Param(3) == "2" : p.Param(4) == CodFormaPagto.toLatin1())
            return p.Param(1);
    }
    return {};
}

void TVURiECFNCR::CancelaCupom(int)
{
    // Asked first, so that with nothing to cancel the printer receives none of the commands below.
    if (envia("68").Param(1) == "0")
        throw EVURiECFErro(QStringLiteral("Não existe documento para ser cancelado."));
    // By error 12/238 the printer refuses to cancel a coupon while card vouchers issued for it are
    // not reversed. Commands 211 and 22 therefore open and close the reversal before 37 cancels
    // the coupon.
    const QByteArray seq = AchaSequenciaPagamento({});
    if (!seq.isEmpty()) {
        envia("211", {seq, "1", "0"});
        envia("22");
    }
    envia("37");
}

void TVURiECFNCR::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &, const QString &)
{
    // Only stored at this point; FechaCupom is what sends the consumer's data to the printer.
    if (!CPF_CNPJ.trimmed().isEmpty())
        Consumidor().AtribuiConsumidor(CPF_CNPJ, {}, {});
    // "07" is the code that GetEstado later recognises as an open non-fiscal document.
    envia("21", {"07"});
}

void TVURiECFNCR::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    // The empty second parameter still produces its separator in the packet, which keeps the
    // amount in third place.
    envia("201", {CodCNF.toLatin1(), QByteArray(), Num(Valor)});
}

void TVURiECFNCR::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                    const QByteArray &Obs, int IndiceBMP)
{
    // Stays outside the try block: if opening fails there is no document of this call to cancel.
    AbreNaoFiscal({}, {}, {});
    try {
        RegistraItemNaoFiscal(CodCNF, Valor, {});
        // A driver error in the subtotal or payment is passed over, and closing is still
        // attempted. Whether the document was acceptable is then decided by FechaNaoFiscal.
        try {
            SubtotalizaNaoFiscal(0, {});
            EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
        } catch (const EVURiECFErro &) {
        }
        FechaNaoFiscal(Obs, IndiceBMP);
    } catch (...) {
        // A failure to cancel is swallowed so that it does not replace the real cause. After that
        // inner handler ends, the bare throw passes on the original exception.
        try {
            CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

// Chooses by the state remembered from the last GetEstado and does not ask the printer again: 18
// when an X reading was required, otherwise 19. The longer timeout gives the printing time to
// finish.
void TVURiECFNCR::LeituraX() { envia(fpEstado == TVURiECFEstado::estRequerX ? "18" : "19", {}, TempoInicioMsg + 2); }

// The date argument is not used, and the wait is extended as for the X reading.
void TVURiECFNCR::ReducaoZ(const QDateTime &) { envia("17", {"0", "0"}, TempoInicioMsg + 2); }

void TVURiECFNCR::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    // One command per printed line. The lower bound of 1 protects quebra, which would not end with
    // a width of 0.
    for (const QByteArray &l : quebra(Linha, qMax(1, Colunas())))
        envia("204", {l});
}

void TVURiECFNCR::AbreCupomVinculado(const QString &, const QString &CodFormaPagto, const QString &, double)
{
    // The voucher is tied to the payment's sequence number in the coupon, not to the code of the
    // method, so it is looked up first. Nothing is sent to open the voucher when the method was
    // not used.
    const QByteArray seq = AchaSequenciaPagamento(CodFormaPagto);
    if (seq.isEmpty())
        throw EVURiECFErro(QStringLiteral("Não registrado nenhum pagamento para comprovante vinculado."));
    envia("210", {seq, "1", "0"});
}

void TVURiECFNCR::FechaRelatorio()
{
    try {
        FechaCupom({}, 0);
    } catch (const EVURiECFErro &e) {
        // Error 012/015 means that the printer is already at rest, so there was nothing to close
        // and the call counts as done. Other errors reach the caller.
        if (!e.Message().contains(QStringLiteral("012/015")))
            throw;
    }
}

// Zero asks for the configured gap between coupons, not for no feed at all.
void TVURiECFNCR::PulaLinhas(int NumLinhas) { envia("205", {QByteArray::number(NumLinhas == 0 ? LinhasEntreCupons : NumLinhas)}); }

void TVURiECFNCR::CorrigeEstadoErro(bool Reducao)
{
    TVURiECFClass::CorrigeEstadoErro(Reducao);
    // Recovery after the base class has done its part: command 20 is sent only if the printer is
    // still not free, followed by half a second for it to settle. Exceptions stop here, so callers
    // should check the state afterwards instead of expecting an error.
    try {
        if (GetEstado() != TVURiECFEstado::estLivre) {
            envia("20");
            QThread::msleep(500);
        }
    } catch (...) {
    }
}

void TVURiECFNCR::ImprimeCheque(const QString &, double Valor, const QString &Favorecido, const QString &Cidade,
                                const QDateTime &, const QString &Observacao)
{
    // The flag comes from command 187 during Ativar, so before activation this refuses too. The
    // bank and date arguments are not sent.
    if (!fsImprimeCheque)
        throw EVURiECFErro(QStringLiteral("Impressora %1 não possui impressora de cheques.").arg(ModeloStr()));
    envia("232", {Num(Valor), CodificarPaginaDeCodigoECF(Favorecido).left(40), CodificarPaginaDeCodigoECF(Cidade).left(30),
                  CodificarPaginaDeCodigoECF(Observacao)});
}

QByteArray TVURiECFNCR::LeituraCMC7()
{
    if (!fsLeituraCMC7)
        throw EVURiECFErro(QStringLiteral("Impressora %1 não possui leitor de CMC7.").arg(ModeloStr()));
    // The whole data part comes back as field 1, since the width table gives this command a single
    // field of 255 bytes.
    return envia("216", {"0", QByteArray()}).Param(1);
}

void TVURiECFNCR::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada)
{
    // The dates go out as day, month and two-digit year, the order dataDDMMAA reads: 5 March 2024
    // is "050324". Command 23 is the simplified reading and 25 the full one.
    envia(Simplificada ? "23" : "25", {DataInicial.date().toString(QStringLiteral("ddMMyy")).toLatin1(),
                                       DataFinal.date().toString(QStringLiteral("ddMMyy")).toLatin1()});
}

void TVURiECFNCR::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    // Same choice as by date, but limited by reduction numbers: 24 simplified, 26 full.
    envia(Simplificada ? "24" : "26", {QByteArray::number(ReducaoInicial), QByteArray::number(ReducaoFinal)});
}

void RegistrarDriverNCR()
{
    // Has to run before a component asks for this model. Each call of the factory builds a new
    // driver, so sequence numbers and caches are not shared between components.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfNCR, [](TVURiECF &c) { return std::make_unique<TVURiECFNCR>(&c); });
}

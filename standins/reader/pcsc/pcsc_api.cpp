/*
 * Binds the PcscApi table to the linked PC/SC library; the initialisers must stay in the struct's
 * field order.
 */
#include "pcsc_api.h"
#include "pcsc_chip.h"

namespace reader_pcsc {

const PcscApi& SystemPcscApi() {
  static const PcscApi api{SCardEstablishContext, SCardReleaseContext, SCardListReaders, SCardGetStatusChange,
                           SCardConnect,          SCardReconnect,      SCardDisconnect,  SCardStatus,
                           SCardTransmit};
  return api;
}

}  // namespace reader_pcsc

// Payload templates for the commands of the card reader and text terminal
// services, with the version each command is sent at when the service's
// capabilities do not say. A command the service lists without a template
// here starts with no payload.

const DIGITS = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine'];

export const TEMPLATES = {
  'Common.Status': { version: '2.0' },
  'Common.Capabilities': { version: '2.0' },
  'Common.Cancel': { version: '2.0', payload: { requestIds: [] } },
  'CardReader.ReadRawData': { version: '2.0', payload: { track1: true, track2: true, track3: true } },
  'CardReader.ChipIO': { version: '3.0', payload: { chipProtocol: 'chipT0', chipData: 'AKQEAAegAAAAAxAQ' } },
  'CardReader.ChipPower': { version: '2.0', payload: { chipPower: 'cold' } },
  'CardReader.Reset': { version: '2.0', payload: { to: 'exit' } },
  'CardReader.Move': { version: '2.0', payload: { to: 'exit' } },
  'CardReader.ResetCount': { version: '2.0' },
  'CardReader.SetKey': { version: '2.0', payload: { keyValue: '' } },
  'CardReader.WriteRawData': { version: '2.0', payload: { data: [{ destination: 'track2', data: '' }] } },
  'TextTerminal.Write': {
    version: '2.0',
    payload: { mode: 'absolute', posX: 0, posY: 0, textAttr: { underline: false, inverted: false, flash: false }, text: 'HELLO' },
  },
  'TextTerminal.Read': {
    version: '2.0',
    payload: {
      numOfChars: 4, mode: 'absolute', posX: 0, posY: 1, echoMode: 'password', visible: true, flush: true,
      autoEnd: false, activeKeys: DIGITS, activeCommandKeys: { enter: { terminate: true }, cancel: { terminate: true } },
    },
  },
  'TextTerminal.ClearScreen': { version: '2.0' },
  'TextTerminal.Beep': { version: '2.0', payload: { beep: { continuous: false, beepType: 'keyPress' } } },
  'TextTerminal.SetResolution': { version: '2.0', payload: { resolution: { sizeX: 40, sizeY: 20 } } },
  'TextTerminal.GetKeyDetail': { version: '2.0' },
  'TextTerminal.Reset': { version: '2.0' },
  'Lights.SetLight': { version: '3.0', payload: { led1: { default: { flashRate: 'continuous' } } } },
};

// The commands of an interface prefix when a service has not (yet) listed its own.
export function defaultCommands(serviceName) {
  const prefixes = ['Common.'];
  if (/card/i.test(serviceName)) prefixes.push('CardReader.');
  if (/text|terminal/i.test(serviceName)) prefixes.push('TextTerminal.', 'Lights.');
  return Object.keys(TEMPLATES).filter((name) => prefixes.some((p) => name.startsWith(p)));
}

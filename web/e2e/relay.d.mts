export function makeRelay(o: { ca: string; webDomain: string; gatewayHosts: string[]; port: number }): (request: any) => Promise<any>;

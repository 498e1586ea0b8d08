# aiosmtpd handler of the mail tests: each message goes into DIR/new/ as
# the HELO name, the envelope lines, an empty line, then the received bytes
# unchanged. Local parts "refuse..." get 550, "forward..." get 251.
import itertools
import os


class StoreRaw:
    def __init__(self, directory):
        self.directory = directory
        self.counter = itertools.count(1)
        for sub in ("tmp", "new"):
            os.makedirs(os.path.join(directory, sub), exist_ok=True)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("StoreRaw takes the folder to store into")
        return cls(args[0])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@", 1)[0].lower()
        if local.startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        if local.startswith("forward"):
            return "251 2.1.5 User not local; will forward"
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        name = "%06d.msg" % next(self.counter)
        lines = [session.host_name or "", "MAIL FROM:" + envelope.mail_from]
        lines += ["RCPT TO:" + r for r in envelope.rcpt_tos]
        head = ("\n".join(lines) + "\n\n").encode("utf-8", "surrogateescape")
        tmp = os.path.join(self.directory, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(head + envelope.original_content)
        os.rename(tmp, os.path.join(self.directory, "new", name))
        return "250 OK"

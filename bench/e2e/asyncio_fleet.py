"""The Python reference for the fleet's cost: one asyncio process with N TCP servers on 127.0.0.1,
each sending an 18-byte frame RATE times a second to the one reader that connects. Prints the
ports, one a line, then "ready".

    asyncio_fleet.py N RATE
"""
import asyncio
import sys

FRAME = b"\x02,  000000000000\rE"


async def main(n, rate):
    async def stream(reader, writer):
        loop = asyncio.get_running_loop()
        due = loop.time()
        while not writer.is_closing():
            writer.write(FRAME)
            due += 1 / rate
            await asyncio.sleep(max(0.0, due - loop.time()))

    servers = [await asyncio.start_server(stream, "127.0.0.1", 0) for _ in range(n)]
    print("\n".join(str(s.sockets[0].getsockname()[1]) for s in servers) + "\nready", flush=True)
    await asyncio.Event().wait()


asyncio.run(main(int(sys.argv[1]), float(sys.argv[2])))

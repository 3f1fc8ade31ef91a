"""What the small X clients of the suite share."""
import time


def show_and_stay(d, window):
    """Maps the window, says "ready" once the server has it, then stays until killed."""
    window.map()
    d.sync()
    print("ready", flush=True)
    while True:
        time.sleep(3600)

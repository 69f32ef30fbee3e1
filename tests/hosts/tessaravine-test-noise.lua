ardour {
	["type"]    = "dsp",
	name        = "Tessaravine Test Noise",
	category    = "Utility",
	license     = "GPLv3",
	author      = "Vantol Audio",
	description = [[Noise that depends on the timeline's sample alone, so that exports at any buffer size hear the same input]]
}

function dsp_ioconfig ()
	return { { audio_in = 1, audio_out = 1 } }
end

function dsp_run (ins, outs, n_samples)
	local position = Session:transport_sample ()
	local out = outs[1]:array ()
	-- Silence before the timeline's start and while the transport stands (an export's pre-roll,
	-- whose length depends on the buffer size), so every export starts from the same history.
	local rolling = Session:transport_rolling ()
	for i = 1, n_samples do
		out[i] = 0
	end
	if not rolling then
		return
	end
	for i = 1, n_samples do
		local h = ((position + i - 1) * 2654435761) % 4294967296
		h = ((h ~ (h >> 15)) * 2246822519) % 4294967296
		h = h ~ (h >> 13)
		out[i] = position + i - 1 >= 0 and h / 4294967296.0 * 0.5 - 0.25 or 0
	end
end

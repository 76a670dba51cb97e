-- Two members (or two devices) who wrote the same new shoot day at the
-- same moment both found no day with its id and both inserted it: the
-- later insert failed with "duplicate key" (23505) and that write was
-- lost, where the same race on a shot becomes an update.
--
-- upsert_shoot_day now does as upsert_shot: when the day was created by a
-- concurrent call meanwhile, the write is made again, now as the update of
-- that day with the usual rules (its project, a deleted day, p_base). The
-- writing itself is that of 0719 with the call list merge of 0788; its
-- procedure goes on as app_private.write_shoot_day.

alter function public.upsert_shoot_day(uuid, uuid, integer, timestamptz, timestamptz, timestamptz, text, text,
                                       double precision, double precision, text, text, text[], jsonb, jsonb)
  rename to write_shoot_day;
alter function public.write_shoot_day(uuid, uuid, integer, timestamptz, timestamptz, timestamptz, text, text,
                                      double precision, double precision, text, text, text[], jsonb, jsonb)
  set schema app_private;
revoke execute on function app_private.write_shoot_day(uuid, uuid, integer, timestamptz, timestamptz, timestamptz,
                                                       text, text, double precision, double precision, text, text,
                                                       text[], jsonb, jsonb)
  from public, anon, authenticated, service_role;

create function public.upsert_shoot_day(
  p_id uuid,
  p_project_id uuid,
  p_day_order integer,
  p_the_date timestamptz default null,
  p_call_time timestamptz default null,
  p_on_set_time timestamptz default null,
  p_location_name text default null,
  p_location_address text default null,
  p_latitude double precision default null,
  p_longitude double precision default null,
  p_weather_note text default null,
  p_note text default null,
  p_scene_names text[] default '{}',
  p_members jsonb default '[]',
  p_base jsonb default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  begin
    perform app_private.write_shoot_day(p_id, p_project_id, p_day_order, p_the_date, p_call_time, p_on_set_time,
                                        p_location_name, p_location_address, p_latitude, p_longitude,
                                        p_weather_note, p_note, p_scene_names, p_members, p_base);
    return;
  exception when unique_violation then
    -- Created by a concurrent call meanwhile: written again as its update.
    null;
  end;
  perform app_private.write_shoot_day(p_id, p_project_id, p_day_order, p_the_date, p_call_time, p_on_set_time,
                                      p_location_name, p_location_address, p_latitude, p_longitude,
                                      p_weather_note, p_note, p_scene_names, p_members, p_base);
end;
$$;
select app_private.signed_in_only(
  'public.upsert_shoot_day(uuid, uuid, integer, timestamptz, timestamptz, timestamptz, text, text, double precision, double precision, text, text, text[], jsonb, jsonb)');

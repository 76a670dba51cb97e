-- A status set offline went over a newer one: a member marked a shot "shot"
-- without a connection, another member marked it "reshoot" online later,
-- and when the first device came back set_shot_status wrote its older
-- status over the newer one without a word. Field pushes carry what a field
-- was changed from and how old the edit is (0420); the status did not.
--
-- set_shot_status now takes the same two things:
--
--   p_base_status  the status the device last received from the backend
--                  (its sync base). Null: nothing is checked.
--   p_edit_age_ms  how long before the call (device clock) the status was
--                  changed there. Null: every change since the base counts
--                  as newer than the edit.
--
-- When the stored status is neither the base nor the status sent, someone
-- else changed it since the device received it; if that change was made
-- after the device's edit, the backend keeps its status and answers the
-- conflict as the field push does, with the shot's row:
--   {"conflicts": ["status"], "row": {...}}
-- otherwise the status is written through the procedure of 0152 (the
-- later change wins) and the answer is
--   {"conflicts": []}
-- Rights, refusals and "shot not found" are those of that procedure, and
-- are checked before anything is compared.
--
-- As upsert_shot with bases (0420), the call is an overload with one more
-- parameter that has no default (p_base_status): a call with only
-- shot_id and new_status (older clients) still reaches the procedure of
-- 0152 alone, and is answered as before (nothing).
--
-- When a status was changed is kept beside the shot
-- (app_private.shot_status_changes), so that a write of other fields of the
-- shot (the same device's field push that goes just before its status) does
-- not make an older status change look newer. A shot whose status has not
-- changed since this migration is judged by its last write (updated_at), as
-- a field is.

create table app_private.shot_status_changes (
  shot_id    uuid primary key references public.shots (id) on delete cascade,
  changed_at timestamptz not null default now()
);
revoke all on table app_private.shot_status_changes from public, anon, authenticated;

create function app_private.note_shot_status_change() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and new.status is not distinct from old.status then
    return null;
  end if;
  insert into app_private.shot_status_changes (shot_id, changed_at) values (new.id, now())
  on conflict (shot_id) do update set changed_at = excluded.changed_at;
  return null;
end;
$$;
revoke execute on function app_private.note_shot_status_change() from public;
create trigger shots_note_status_change after insert or update of status on public.shots
  for each row execute function app_private.note_shot_status_change();

create function public.set_shot_status(
  shot_id uuid,
  new_status text,
  p_base_status text,
  p_edit_age_ms bigint default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_old public.shots;
  v_changed_at timestamptz;
begin
  perform app_private.require_signed_in();
  if new_status is null or new_status not in ('pending', 'shot', 'reshoot', 'cancelled') then
    raise exception 'invalid shot status: %', coalesce(new_status, 'null') using errcode = '22023';
  end if;
  select s.project_id into v_project from public.shots s where s.id = set_shot_status.shot_id;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'shot not found' using errcode = 'P0001';
  end if;
  perform app_private.require_shot_rights(v_project, 1, 'changing the status of a shot');

  if p_base_status is not null then
    -- The row stays locked from the comparison to the write.
    select * into v_old from public.shots s where s.id = set_shot_status.shot_id for update;
    if found and v_old.status is distinct from p_base_status and v_old.status is distinct from new_status then
      select c.changed_at into v_changed_at
        from app_private.shot_status_changes c where c.shot_id = set_shot_status.shot_id;
      v_changed_at := coalesce(v_changed_at, v_old.updated_at);
      if p_edit_age_ms is null
         or v_changed_at > now() - make_interval(secs => greatest(p_edit_age_ms, 0) / 1000.0) then
        return jsonb_build_object('conflicts', jsonb_build_array('status'), 'row', to_jsonb(v_old));
      end if;
    end if;
  end if;

  perform public.set_shot_status(shot_id => set_shot_status.shot_id, new_status => set_shot_status.new_status);
  return jsonb_build_object('conflicts', '[]'::jsonb);
end;
$$;

revoke execute on function public.set_shot_status(uuid, text, text, bigint) from public, anon;
grant execute on function public.set_shot_status(uuid, text, text, bigint) to authenticated, service_role;

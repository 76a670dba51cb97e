-- shots.status_updated_by names who last changed the status of a shot. The
-- procedures (set_shot_status, upsert_shot, push_shots) always write the
-- caller there; a direct write of the table (an editor, or a member who may
-- change statuses) could name anyone. It now records the caller the same
-- way:
--
--   insert   the caller when the shot starts with a status other than
--            "pending", else nobody (as upsert_shot creates a shot)
--   update   the caller when the status changes; otherwise the name stays
--            as stored, whatever the request sends
--
-- Procedures (restore_shot brings a shot back as it was) and the service
-- key write the column as they decide.

create function app_private.shots_record_status_changer() returns trigger
language plpgsql as $$
begin
  if not app_private.is_api_caller() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.status_updated_by := case when new.status is distinct from 'pending' then auth.uid() end;
  elsif new.status is distinct from old.status then
    new.status_updated_by := auth.uid();
  else
    new.status_updated_by := old.status_updated_by;
  end if;
  return new;
end;
$$;
create trigger shots_record_status_changer before insert or update on public.shots
  for each row execute function app_private.shots_record_status_changer();

revoke execute on function app_private.shots_record_status_changer() from public;

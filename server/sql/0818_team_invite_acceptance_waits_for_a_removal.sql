-- A member who accepted a team invite link while an owner or admin was
-- taking them out of the team was told they had joined ("已加入团队"), yet
-- was no longer in the team: accept_team_invite read the caller's role on
-- the state before the removal (still a member, so nothing to add), and
-- the removal then went through. An admin link accepted the same way
-- promoted a row that was gone. The project links do not have this: their
-- acceptance locks the caller's membership row and adds it again once a
-- removal under way has taken it.
--
-- accept_team_invite now locks the caller's member row before it reads the
-- role: a removal under way makes it wait, and the link then adds the
-- caller again, as for anyone outside the team. A change of the caller's
-- row (a role change, an ownership transfer) is waited for the same way.
-- Otherwise as in 0120.

create or replace function public.accept_team_invite(p_token text)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_invite public.team_invites;
  v_role text;
begin
  select * into v_invite from public.team_invites i
   where i.token = btrim(coalesce(p_token, ''), E' \t\r\n');
  if not found then
    raise exception 'invite not found' using errcode = 'P0001',
      hint = 'Ask for a new invite link.';
  end if;
  if v_invite.revoked_at is not null then
    raise exception 'invite has been revoked' using errcode = 'P0001';
  end if;
  if v_invite.expires_at is not null and v_invite.expires_at <= now() then
    raise exception 'invite has expired' using errcode = 'P0001';
  end if;

  perform 1 from public.team_members tm
   where tm.team_id = v_invite.team_id and tm.user_id = v_uid
     for update;
  v_role := app_private.team_role(v_invite.team_id);
  if v_role is null then
    insert into public.team_members (team_id, user_id, team_role, role_label, display_name)
    values (v_invite.team_id, v_uid, v_invite.team_role, app_private.role_label(v_invite.role_label),
            app_private.profile_name(v_uid))
    on conflict (team_id, user_id) do nothing;
  elsif v_role = 'member' and v_invite.team_role = 'admin' then
    -- Changes team_members.team_role: a checked procedure (the invite grants it).
    update public.team_members set team_role = 'admin'
     where team_id = v_invite.team_id and user_id = v_uid;
  end if;
  return v_invite.team_id;
end;
$$;
